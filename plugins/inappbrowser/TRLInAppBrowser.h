// SPDX-License-Identifier: MIT
#pragma once

#include "TRLInAppBrowserViewController.h"
#include "TRLPlugin.h"
#include "TRLPluginResult.h"
#include "TRLRepeatedLines.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// The in-app browser: the page opens a URL in its own web view ("_self"),
// in the desktop's handler ("_system") or in a browser window of its own
// (any other target), hears that window's load events on the callback of
// the command that opened it, and injects scripts and styles into the
// window's page, whose results come back as "qav-iab" navigations of a
// hidden iframe. Every injection that reports is answered once: with its
// result, or with an error when the browser page it ran in went away first
// (another page replaced it, or the window closed). Main thread only.
//
// The preference "InAppBrowserSystemHost" names a host whose URLs always go
// to the desktop's handler, whatever the target (none by default).
class TRLInAppBrowser final : public TRLPlugin, public TRLInAppBrowserNavigationDelegate {
public:
    static constexpr const char* kSystemHostPreference = "InAppBrowserSystemHost";
    static constexpr const char* kResultScheme = "qav-iab";
    // Evaluated in the browser page before its first injection.
    static constexpr const char* kIframeBridgeScript
        = "(function(d){var e = _trlIframeBridge = d.createElement('iframe');e.style.display='none';"
          "(d.body||d.documentElement).appendChild(e);})(document)";
    // The error answers of an injection that cannot report.
    static constexpr const char* kPageGoneMessage = "the browser page went away";
    static constexpr const char* kNoWindowMessage = "no browser window is open";

    TRLInAppBrowser(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~TRLInAppBrowser() override;

    const TRLPluginActionTable& actions() const override;
    void pluginInitialize() override;
    // A new page in the main web view closes the window.
    void onReset() override;

    // --- Page actions -----------------------------------------------------------
    // [url, target = "_self", options = ""]. Answers OK, or status 9 without a
    // URL or with one that does not parse; always with keepCallback. A URL
    // longer than kMaxUrlLength opens nothing: OK, then a "loaderror" at
    // once. The command's callback id becomes the event channel in every case.
    void open(const TRLInvokedUrlCommand& command);
    void show(const TRLInvokedUrlCommand& command);
    void close(const TRLInvokedUrlCommand& command);
    void injectScriptCode(const TRLInvokedUrlCommand& command);
    void injectScriptFile(const TRLInvokedUrlCommand& command);
    void injectStyleCode(const TRLInvokedUrlCommand& command);
    void injectStyleFile(const TRLInvokedUrlCommand& command);

    // --- The window's navigation delegate -------------------------------------------
    bool shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest&, platform::NavigationType) override;
    void webViewDidStartLoad(platform::WebView&) override;
    void webViewDidCommitLoad(platform::WebView&) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    void didFailLoadWithError(platform::WebView&, const platform::Error&) override;
    void browserExit() override;

    // --- State ------------------------------------------------------------------------
    const std::shared_ptr<TRLInAppBrowserViewController>& inAppBrowserViewController() const { return m_window; }
    const std::optional<std::string>& callbackId() const { return m_callbackId; }
    std::int64_t previousStatusBarStyle() const { return m_previousStatusBarStyle; }
    bool injectedIframeBridge() const { return m_injectedIframeBridge; }

    // --- Helpers ------------------------------------------------------------------------
    // "InAppBrowser" followed by 1 to 10 decimal digits, nothing else.
    static bool isValidCallbackId(std::string_view callbackId);
    // Fills the reporting template's callback id, then the source (as one
    // JSON value); each "%@" is replaced once, literally, in one pass, so
    // neither text can change the template around it.
    static std::string fillWrapper(std::string_view wrapper, std::string_view first);
    // The source as one JSON string literal; none when it cannot be written.
    static std::optional<std::string> jsonLiteral(const Value& source);
    // The callback id a "qav-iab" result URL names: its host, when the scheme
    // is exactly "qav-iab" and the host an accepted callback id.
    static std::optional<std::string> resultCallbackId(const platform::Url& url);
    // The answer a result URL carries: status 1 with the array of its path
    // (an empty array without one), or status 8 when the path is no JSON array.
    static TRLPluginResult resultFromUrl(const platform::Url& url);
    // The longest URL "open" takes; a longer one is refused with a "loaderror".
    static constexpr std::size_t kMaxUrlLength = 1024 * 1024;

    // The templates: with a reporting "%@" for the callback id and "%%@" for
    // the source, and the plain ones with "%@" for the source.
    static constexpr const char* kScriptCodeTemplate
        = "_trlIframeBridge.src='qav-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
    static constexpr const char* kScriptFileTemplate
        = "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
          "_trlIframeBridge.src='qav-iab://%@'; }; (d.body||d.documentElement).appendChild(c); })(document)";
    static constexpr const char* kPlainScriptFileTemplate
        = "(function(d) { var c = d.createElement('script'); c.src = %@; (d.body||d.documentElement).appendChild(c); "
          "})(document)";
    static constexpr const char* kStyleCodeTemplate
        = "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
          "_trlIframeBridge.src='qav-iab://%@'; }; (d.body||d.documentElement).appendChild(c); })(document)";
    static constexpr const char* kPlainStyleCodeTemplate
        = "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; "
          "(d.body||d.documentElement).appendChild(c); })(document)";
    static constexpr const char* kStyleFileTemplate
        = "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = %%@; "
          "c.onload = function() { _trlIframeBridge.src='qav-iab://%@'; }; (d.body||d.documentElement).appendChild(c); "
          "})(document)";
    static constexpr const char* kPlainStyleFileTemplate
        = "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = %@; "
          "(d.body||d.documentElement).appendChild(c); })(document)";

private:
    bool isSystemUrl(const platform::Url& url) const;
    void openInTrellisWebView(const platform::Url& url, const std::string& options);
    void openInSystem(const platform::Url& url);
    void openInInAppBrowser(const platform::Url& url, const std::string& options);
    void clearCookies(bool sessionOnly);
    void showWindow();
    void closeWindow();
    void inject(const TRLInvokedUrlCommand& command, const char* reportingTemplate, const char* plainTemplate);
    void injectDeferredObject(
        const Value& source, const std::optional<std::string>& wrapper, const std::optional<std::string>& awaitedId);
    void answerResultUrl(const platform::Url& url);
    // Answers, with an error, the injections into pages the browser no
    // longer shows (all of them when `all`).
    void answerGoneInjections(bool all);
    void sendEvent(int status, Value message, bool keepCallback);

    bool m_injectedIframeBridge { false };
    std::int64_t m_previousStatusBarStyle { -1 };
    std::shared_ptr<TRLInAppBrowserViewController> m_window;
    std::optional<std::string> m_callbackId;
    // The document the iframe bridge was made in.
    std::uint64_t m_iframeBridgeDocument { 0 };
    // The injections whose result has not come yet, by callback id, with the
    // browser document they ran in: only a result from that document is
    // taken, and each is answered once.
    std::map<std::string, std::uint64_t> m_awaitedResults;
    // Injections asked for before the page the browser was opened on had
    // come (its document committed): they run in it once it has (in order),
    // or are answered with an error when it fails or the browser closes
    // first.
    struct WaitingInjection {
        Value source;
        std::optional<std::string> wrapper;
        std::optional<std::string> awaitedId;
    };
    bool m_browserPageLoaded { true };
    // The URL the last open that brings a document loads.
    std::string m_openedUrl;
    std::vector<WaitingInjection> m_waitingInjections;
    void endWaitingInjections(bool run);
    // Whether opening `url` in the browser keeps the document it shows (a
    // change of the fragment alone).
    static bool isSameDocument(platform::WebView& browserView, const platform::Url& url);
    // Results no injection awaits: one line per browser page, then counted.
    TRLRepeatedLines m_repeatedLines;
};

} // namespace trellis
