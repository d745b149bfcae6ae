// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/loop/MainLoop.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/ui/WebView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// The web engine for tests. It records every load and every evaluated
// script, answers evaluations from a table or a callback the test gives,
// and lets the test drive navigation questions and load events for the main
// frame and for subframes. Every question and event is delivered on the
// main loop, never inside the call that caused it.
class ScriptedWebView final : public WebView {
public:
    struct Load {
        enum class Kind { Request, Html };
        Kind kind { Kind::Request };
        std::optional<UrlRequest> request; // Kind::Request
        std::string html; // Kind::Html
        std::optional<Url> baseUrl; // Kind::Html
        std::string userAgent; // the registered "UserAgent" when the load began
    };

    static std::shared_ptr<ScriptedWebView> create(
        MainLoop& loop, const UserDefaults& defaults, Rect frame, std::string defaultUserAgent);

    // --- What happened -----------------------------------------------------
    const std::vector<Load>& loads() const { return m_loads; }
    const std::vector<std::string>& evaluatedScripts() const { return m_scripts; }
    void clearRecords();
    std::map<WebViewProperty, Value> writtenProperties() const { return m_properties; }

    // --- Evaluation answers ------------------------------------------------
    // An exact script answers its table text first; then the evaluator
    // (none: no answer); then the built-in answers: "location.href" gives the
    // current URL, "navigator.userAgent" the user agent of the current load
    // (or the engine's default); anything else gives "".
    void answer(const std::string& script, const std::string& result);
    void setEvaluator(std::function<std::optional<std::string>(const std::string& script)> evaluator);

    // --- Properties the engine has (all by default) ------------------------
    void removeProperty(WebViewProperty property);

    // --- Driving loads -----------------------------------------------------
    // With auto-load (the default), `loadRequest`, `loadHtmlString` and an
    // allowed main-frame navigation question each post: the question (loads
    // only), then the start, then the finish. Without it, the test posts the
    // events itself.
    void setAutoLoad(bool autoLoad) { m_autoLoad = autoLoad; }

    // Posts a navigation question. A request without a sender gets the page's
    // (see `pageSender`). A main-frame request (no main document
    // URL, or one equal to its URL) that is allowed becomes the pending
    // top-level request, made current at its start; when it only changes the
    // fragment of the current location, the location changes and nothing
    // loads. `answered` gets the delegate's answer.
    void postNavigation(UrlRequest request, NavigationType type, std::function<void(bool)> answered = {});
    // A subframe request of the current page.
    UrlRequest frameRequest(const Url& url) const;
    // Asks about the current request again (a reload), same object.
    void postReloadQuestion(std::function<void(bool)> answered = {});

    // Makes the pending request current (a new document: the
    // documentGeneration() grows), then tells the start and, when there was a
    // pending request, the commit. Auto-loads do the same.
    void postStart();
    // The two halves of `postStart`: the start alone (the page stays as it
    // is, as for a load that fails before its document comes), then the
    // pending request made current and the commit told.
    void postProvisionalStart();
    void postCommit();
    void postFinish();
    void postFail(Error error);
    void postCancel(); // a failure with code kUrlErrorCancelled
    void setCurrentUrl(const Url& url); // the page changed location without a load

    // --- Subresource requests through the URL loading system --------------
    // The page makes a request (an XHR, an image...): it carries the view's
    // current user agent as "User-Agent" (unless the request sets one) and
    // the current page's URL as main document URL, and goes through the
    // loading system given to the view. `completion` gets the result on the
    // main loop. Without a loading system the request fails at once (posted).
    void setUrlLoadingSystem(UrlLoadingSystem* urlLoading) { m_urlLoading = urlLoading; }
    // A request without a sender gets the main frame's (`pageSender(true)`).
    void postSubresourceRequest(UrlRequest request, std::function<void(UrlLoadResult)> completion);

    // The sender this view reports for its page: itself, its servesBridge
    // flag, its documentGeneration(), and for the main frame the origin of
    // the current location (a subframe's origin is left unknown).
    RequestSender pageSender(bool mainFrame) const;

protected:
    void loadRequestImpl(const UrlRequest&) override;
    void loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl) override;
    std::string evaluateScriptImpl(const std::string& script) override;
    std::shared_ptr<const UrlRequest> currentRequestImpl() const override { return m_current; }
    // The origin of the current location (as `pageSender(true)` gives it).
    std::optional<std::string> documentOriginImpl() const override;
    void stopLoadingImpl() override;
    bool canGoBackImpl() const override { return m_history.size() > 1 && m_historyIndex > 0; }
    bool canGoForwardImpl() const override { return m_historyIndex + 1 < m_history.size(); }
    void goBackImpl() override;
    void goForwardImpl() override;
    bool hasPropertyImpl(WebViewProperty property) const override { return !m_missing.count(property); }
    void setPropertyImpl(WebViewProperty property, const Value& value) override { m_properties[property] = value; }
    std::optional<Value> propertyImpl(WebViewProperty property) const override;

private:
    ScriptedWebView(MainLoop& loop, const UserDefaults& defaults, Rect frame, std::string defaultUserAgent);
    std::weak_ptr<ScriptedWebView> weakThis();
    std::string registeredUserAgent() const;
    // Starts a top-level load the web view itself begins (loadRequest,
    // loadHtmlString, back/forward): ends the one in flight, then asks.
    void startTopLevelLoad(UrlRequest request, NavigationType type, std::optional<std::size_t> historyIndex = {});
    // Ends the auto-load in flight, if any: its later events are dropped, and
    // a cancel failure is posted when it started (or `alwaysCancel`).
    void supersedeLoad(bool alwaysCancel);
    // Posts the question. `generation`: the auto-load it belongs to (its
    // question is dropped once that load is superseded); none for questions
    // the test drives.
    void ask(std::shared_ptr<const UrlRequest> request, NavigationType type, std::function<void(bool)> answered,
        std::optional<std::size_t> historyIndex, std::optional<std::uint64_t> generation);
    // Answers whether there was a pending request (a new document).
    bool makePendingCurrent();
    void startAndCommit();
    // A page navigation to the current location with another fragment.
    bool isInPageNavigation(const Url& url) const;
    void postAutoStart(std::uint64_t generation);
    void postError(Error error);

    struct InFlight {
        bool active { false };
        bool started { false };
        std::uint64_t generation { 0 };
    };

    MainLoop& m_loop;
    const UserDefaults& m_defaults;
    std::string m_defaultUserAgent;
    std::string m_currentUserAgent;
    bool m_autoLoad { true };
    std::vector<Load> m_loads;
    std::vector<std::string> m_scripts;
    std::map<std::string, std::string> m_answers;
    std::function<std::optional<std::string>(const std::string&)> m_evaluator;
    std::set<WebViewProperty> m_missing;
    std::map<WebViewProperty, Value> m_properties;
    std::shared_ptr<const UrlRequest> m_current;
    std::shared_ptr<const UrlRequest> m_pending;
    std::vector<Url> m_history;
    std::size_t m_historyIndex { 0 };
    std::optional<Url> m_location; // the page's location.href
    std::string m_pendingUserAgent;
    std::optional<std::size_t> m_pendingHistoryIndex;
    std::uint64_t m_generation { 0 };
    InFlight m_inFlight;
    UrlLoadingSystem* m_urlLoading { nullptr };
};

// Creates scripted web views and remembers them for the test.
class ScriptedWebEngine final : public WebEngine {
public:
    ScriptedWebEngine(MainLoop& loop, const UserDefaults& defaults);

    std::shared_ptr<WebView> createWebView(Rect frame) override;
    CookieStorage* cookieStorage() override { return &cookies; }

    // The cookies the views share (set by the test).
    MemoryCookieStorage cookies;
    // Every view created so far that is still alive, oldest first.
    std::vector<std::shared_ptr<ScriptedWebView>> views() const;
    std::size_t createdCount() const { return m_created.size(); }

    std::string defaultUserAgent {
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Scripted"
    };
    // Whether the engine tells `defaultUserAgent` without a web view.
    bool tellsUserAgent { false };
    std::optional<std::string> engineUserAgent() override
    {
        return tellsUserAgent ? std::optional(defaultUserAgent) : std::nullopt;
    }
    // Applied to each new view (e.g. to answer scripts in views the core makes).
    std::function<void(ScriptedWebView&)> configureNewView;
    // Given to each new view for its subresource requests.
    UrlLoadingSystem* urlLoading { nullptr };

private:
    MainLoop& m_loop;
    const UserDefaults& m_defaults;
    std::vector<std::weak_ptr<ScriptedWebView>> m_created;
};

} // namespace platform
