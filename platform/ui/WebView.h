// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/View.h"
#include "platform/ui/WebViewDelegate.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One entry of an allow-list for a view's http(s) subresource loads (images,
// scripts, style sheets, XHR) and WebSocket connections (ws, wss): a URL is
// allowed when it meets every condition of some entry. The scheme condition
// of an http entry is also met by ws, that of an https entry by wss.
struct SubresourceAllowRule {
    enum class HostRule {
        Any, // no condition
        NoneOrEmpty, // no host or an empty one
        Exact, // equal to `host`, ignoring ASCII case
        NameOrSubdomain, // equal to `host`, or a name of [A-Za-z0-9.-] ending in "." + `host`
    };
    std::string scheme; // lower-case; empty: any scheme
    HostRule hostRule { HostRule::Any };
    std::string host; // lower-case
    std::optional<long long> port; // none: any port
    std::vector<std::string> pathPatterns; // alternatives, "*" = any run of characters; empty: any path

    bool operator==(const SubresourceAllowRule&) const = default;
};

// Settings a web engine may or may not have. Callers test `hasProperty`
// before they write one; writing a property the engine lacks does nothing.
enum class WebViewProperty {
    ScalesPageToFit, // bool
    AllowsInlineMediaPlayback, // bool
    MediaPlaybackRequiresUserAction, // bool
    ScrollBounces, // bool (the scroll view's bounce flag)
    ScrollDecelerationRate, // number; kNormalDecelerationRate is the normal rate
    ScrollsToTop, // bool
    KeyboardDisplayRequiresUserAction, // bool
    SuppressesIncrementalRendering, // bool
    GapBetweenPages, // number
    PageLength, // number
    PaginationBreakingMode, // integer: 0 page, 1 column
    PaginationMode, // integer: 0 unpaginated .. 4 right to left
};
inline constexpr double kNormalDecelerationRate = 0.998;
const char* webViewPropertyName(WebViewProperty);

// The web view contract the core relies on. Public operations are
// non-virtual and hold the shared logic; an engine implements the
// protected hooks. Main thread only.
//
// - The delegate is held weakly; its owner clears it before it goes away.
// - `loadRequest` and `loadHtmlString` start a top-level load; the delegate is
//   asked about it and told of its start, finish or failure later, on the
//   main loop (never inside the call).
// - `stringByEvaluatingJavaScriptFromString` runs a script in the current
//   page synchronously and answers its last value as text; empty text when
//   there is no value, the value is undefined or null, or the script fails.
// - `request` is the current top-level request (none before the first load).
// - Each load's requests carry the "UserAgent" registered in the user
//   defaults' registration domain when the load begins.
class WebView : public View {
public:
    ~WebView() override = default;

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }

    void loadRequest(const UrlRequest& request);
    void loadHtmlString(const std::string& html, const std::optional<Url>& baseUrl);
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // Runs `expression` in the current page without waiting for it, and
    // calls `completion` (if any) with its value as text, as above. The
    // completions come in the order of the calls, on the main thread; an
    // engine that evaluates synchronously calls it inside the call. A view
    // that goes away first calls none of those it still holds. An engine
    // that sends expressions later sends none to another document than the
    // one shown at the call: those complete with "" and do not run.
    void evaluateJavaScript(const std::string& expression, std::function<void(std::string)> completion = {})
    {
        evaluateJavaScriptImpl(expression, std::move(completion));
    }
    std::shared_ptr<const UrlRequest> request() const { return currentRequestImpl(); }
    void stopLoading();

    bool canGoBack() const { return canGoBackImpl(); }
    bool canGoForward() const { return canGoForwardImpl(); }
    void goBack();
    void goForward();

    bool hasProperty(WebViewProperty property) const { return hasPropertyImpl(property); }
    void setProperty(WebViewProperty property, const Value& value);
    std::optional<Value> property(WebViewProperty property) const;

    // Restricts the view's http(s) subresource loads and ws(s) connections
    // to the URLs `rules` allows; none lifts the restriction. An engine that
    // can refuse such loads applies it to loads that start after the call
    // (call it before the first load), refusing them all while it cannot yet
    // tell; an engine that cannot ignores it.
    void setSubresourceAllowList(const std::optional<std::vector<SubresourceAllowRule>>& rules)
    {
        setSubresourceAllowListImpl(rules);
    }

    // Whether the view serves an app's bridge: the host sets it on its own
    // main web view. Off by default (fail closed): a view without it gets no
    // bridge script, and its bridge requests are refused. Takes effect for
    // pages loaded after the call.
    void setServesBridge(bool serves);
    bool servesBridge() const { return m_servesBridge; }

    // The page's expression that hands over its pending command batch as
    // text and empties it (the host sets it with servesBridge). An engine
    // that can catch the navigation bridge's signal inside the main page may
    // take the batch there, in the page's own turn: its delegate is then
    // asked for the signal's request with the batch as the body.
    void setBridgeFetchScript(std::string script);
    const std::string& bridgeFetchScript() const { return m_bridgeFetchScript; }

    // The scheme of the report URLs a page gives an iframe of its main
    // document as its src, to be asked about and refused (none when empty).
    // The delegate is asked about each such set, in the order of the sets,
    // as the subframe navigation it makes. An engine in which a frame's next
    // navigation can replace one not yet asked about (two sets in adjacent
    // tasks of the page) catches the set in the page instead: the delegate
    // is asked the same question, and nothing navigates, whatever it
    // answers. Takes effect for pages loaded after the call.
    void setFrameReportScheme(std::string scheme);
    const std::string& frameReportScheme() const { return m_frameReportScheme; }

    // The document the view shows, as a number that grows each time another
    // document replaces it (a fragment change or a script keeps it). What was
    // asked for by one document (answers, evaluations) must not reach the
    // next: compare the number taken when it was asked with this one.
    std::uint64_t documentGeneration() const { return m_documentGeneration; }
    // The origin of the document the view shows (as `originOf` writes it),
    // as the engine knows it: the URL the document was committed with,
    // after redirects. None before the first document.
    std::optional<std::string> documentOrigin() const { return documentOriginImpl(); }

protected:
    explicit WebView(Rect frame)
        : View(frame)
    {
    }

    virtual void loadRequestImpl(const UrlRequest&) = 0;
    virtual void loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl) = 0;
    virtual std::string evaluateScriptImpl(const std::string& script) = 0;
    virtual void evaluateJavaScriptImpl(const std::string& expression, std::function<void(std::string)> completion)
    {
        std::string value = evaluateScriptImpl(expression);
        if (completion)
            completion(std::move(value));
    }
    virtual std::shared_ptr<const UrlRequest> currentRequestImpl() const = 0;
    // By default the origin of `request()`'s URL.
    virtual std::optional<std::string> documentOriginImpl() const;
    virtual void stopLoadingImpl() = 0;
    virtual bool canGoBackImpl() const = 0;
    virtual bool canGoForwardImpl() const = 0;
    virtual void goBackImpl() = 0;
    virtual void goForwardImpl() = 0;
    virtual bool hasPropertyImpl(WebViewProperty) const = 0;
    virtual void setPropertyImpl(WebViewProperty, const Value&) = 0;
    virtual std::optional<Value> propertyImpl(WebViewProperty) const = 0;
    virtual void setSubresourceAllowListImpl(const std::optional<std::vector<SubresourceAllowRule>>&) { }
    // Called after `servesBridge` or, while it is on, `bridgeFetchScript` changed.
    virtual void servesBridgeChanged() { }
    // Called after `frameReportScheme` changed.
    virtual void frameReportSchemeChanged() { }
    // An engine calls it when a new document replaces the shown one.
    void documentReplaced() { ++m_documentGeneration; }

private:
    std::weak_ptr<WebViewDelegate> m_delegate;
    bool m_servesBridge { false };
    std::string m_bridgeFetchScript;
    std::string m_frameReportScheme;
    std::uint64_t m_documentGeneration { 0 };
};

// Creates web views of one engine.
class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual std::shared_ptr<WebView> createWebView(Rect frame) = 0;
    // Where the pages keep localStorage (and, in "IndexedDB" inside it,
    // their IndexedDB databases). Takes effect for an engine whose first web
    // view is still to be made; an engine without such storage ignores it.
    virtual void setWebStorageFolder(const std::filesystem::path&) { }
    // The cookies the engine's web views share; none when the engine keeps none.
    virtual CookieStorage* cookieStorage() { return nullptr; }
    // The user agent a web view sends when none is registered, when the
    // engine can tell it without making a web view (and starting a page's
    // process); none otherwise.
    virtual std::optional<std::string> engineUserAgent() { return std::nullopt; }
};

} // namespace platform
