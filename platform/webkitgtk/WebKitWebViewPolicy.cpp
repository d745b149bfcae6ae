// SPDX-License-Identifier: MIT
// WebKitWebView: navigation questions (the policy decision).
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/GObjectPtr.h"
#include "platform/webkitgtk/SoupHeaders.h"
#include "platform/webkitgtk/WebKitPageScripts.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <algorithm>
#include <cctype>
#include <gtk/gtk.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

namespace webkit_internal {

// WebKit reads URLs as browsers do: it keeps characters such as "[" and "]"
// unescaped in queries and fragments (location.hash = '%01["x"]'), and a
// raw space, "<" or ">" in a path (a data: URL as a page author writes it,
// "data:text/html,<p>hi</p>"), and it reads a "%" that two hex digits do
// not follow as itself ("100%"). Escape what a stricter parser refuses (such
// a "%" as "%25"), so that the URL parses; the scheme and the authority stay
// as they are.
std::string escapeForUrlParser(const std::string& uri)
{
    static constexpr std::string_view allowedInPath = "-._~!$&'()*+,;=:@/%";
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?%";
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos)
        return uri;
    std::size_t start = colon + 1;
    if (uri.compare(start, 2, "//") == 0)
        start = std::min(uri.find_first_of("/?#", start + 2), uri.size());
    std::string escaped = uri.substr(0, start);
    bool inQuery = false;
    bool inFragment = false;
    for (std::size_t i = start; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == '#' && !inFragment) {
            inFragment = true;
            escaped += '#';
        } else if (c == '?' && !inQuery && !inFragment) {
            inQuery = true;
            escaped += '?';
        } else if (c == '%'
            && !(i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1]))
                && std::isxdigit(static_cast<unsigned char>(uri[i + 2])))) {
            escaped += "%25";
        } else if (std::isalnum(c) && c < 0x80) {
            escaped += static_cast<char>(c);
        } else if ((inQuery || inFragment ? allowed : allowedInPath).find(static_cast<char>(c))
            != std::string_view::npos) {
            escaped += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        }
    }
    return escaped;
}

std::string callPageScript(std::string_view script, std::initializer_list<std::string> arguments)
{
    std::string call = "(" + std::string(script) + ")(";
    bool first = true;
    for (const auto& argument : arguments) {
        if (!std::exchange(first, false))
            call += ",";
        call += argument;
    }
    return call + ")";
}

std::string scriptString(const std::string& text)
{
    return Value(text).dump();
}

} // namespace webkit_internal

using webkit_internal::escapeForUrlParser;

namespace {

NavigationType navigationTypeFor(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        break;
    }
    return NavigationType::Other;
}

// The hash bridge's signal: a fragment that begins "%01" or "%02" as written.
bool isHashBridgeSignal(const Url& url)
{
    const auto& fragment = url.fragment();
    return fragment && webkit_internal::isHashSignalFragment(*fragment);
}

std::string_view withoutFragment(std::string_view uri)
{
    return uri.substr(0, uri.find('#'));
}

} // namespace

// Holds WebKit's decision object and completes it exactly once; a decision
// left open when the holder goes away is ignored.
class platform::WebKitWebView::DecisionHolder {
public:
    explicit DecisionHolder(WebKitPolicyDecision* decision)
        : m_decision(GObjectPtr<WebKitPolicyDecision>::retain(decision))
    {
    }
    ~DecisionHolder()
    {
        if (!m_completed)
            webkit_policy_decision_ignore(m_decision.get());
    }
    DecisionHolder(const DecisionHolder&) = delete;
    DecisionHolder& operator=(const DecisionHolder&) = delete;

    void use()
    {
        if (!std::exchange(m_completed, true))
            webkit_policy_decision_use(m_decision.get());
    }
    void ignore()
    {
        if (!std::exchange(m_completed, true))
            webkit_policy_decision_ignore(m_decision.get());
    }

private:
    GObjectPtr<WebKitPolicyDecision> m_decision;
    bool m_completed { false };
};

bool WebKitWebView::isSameDocumentNavigation(const std::string& uri) const
{
    // Against the document shown, not a pending load's URL.
    const std::string current = documentUri();
    if (current.empty() || uri.find('#') == std::string::npos)
        return false;
    return withoutFragment(uri) == withoutFragment(current);
}

RequestSender WebKitWebView::navigationSender(bool mainFrame)
{
    // WebKit names no requester for a navigation, so its origin stays
    // unknown: a fragment change of the page may come from the page's own
    // document or from any frame that may navigate it (a cross-origin or
    // data: frame setting top.location), and a frame's URL does not give
    // its origin (a sandboxed frame's is opaque).
    RequestSender sender;
    sender.webView = std::static_pointer_cast<WebView>(shared_from_this());
    sender.servesBridge = servesBridge();
    sender.mainFrame = mainFrame;
    sender.document = documentGeneration();
    return sender;
}

WebKitWebView* WebKitWebView::fromWebKitView(::WebKitWebView* view)
{
    return view ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
}

std::optional<bool> WebKitWebView::isSubframeNavigationWithoutAsking(const Url& url, const std::string& uri) const
{
    // Only a frame shows a srcdoc document (its fragment changes included).
    if (withoutFragment(uri) == "about:srcdoc")
        return true;
    if (!m_current)
        return false;
    // A scheme WebKit loads nothing for (another application's, the
    // navigation bridge's "qav") is taken as a frame's without asking the
    // page: no frame of either kind could show it, the page's URL is not
    // given up for it, and the page is not kept waiting for a script.
    static constexpr std::string_view kLoadable[]
        = { "http", "https", "file", "data", "about", "blob", "assets-library" };
    const std::string scheme = url.schemeLowercased();
    if (scheme != m_bridgeScheme
        && std::find(std::begin(kLoadable), std::end(kLoadable), scheme) == std::end(kLoadable))
        return true;
    return std::nullopt;
}

void WebKitWebView::askWhetherAFrameShows(const std::string& uri, std::function<void(bool)> answer)
{
    // Asked without waiting: the page may be running a script that never
    // ends (an injection that loops right after adding a frame), and only
    // the navigation waits for the page, not the application. What was
    // asked for earlier runs first.
    flushQueuedEvaluations();
    sendEvaluation(
        webkit_internal::callPageScript(webkit_scripts::frameProbe, { webkit_internal::scriptString(uri) }),
        [answer = std::move(answer)](const std::string& text) { answer(std::string_view(text) == "1"); });
}

bool WebKitWebView::decidePolicy(WebKitPolicyDecision* decision)
{
    // Made first, so that a throwing delegate leaves the navigation ignored.
    auto holder = std::make_shared<DecisionHolder>(decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uriText = webkit_uri_request_get_uri(uriRequest);
    std::string uri = uriText ? uriText : "";
    auto url = Url::parse(uri);
    if (!url)
        url = Url::parse(escapeForUrlParser(uri));
    if (!url) {
        m_log.format("WebKitWebView: navigation to an unreadable URL refused: {}", uri);
        holder->ignore();
        return true;
    }

    auto protector = shared_from_this(); // the delegate may drop the view while it answers
    NavigationType type = navigationTypeFor(webkit_navigation_action_get_navigation_type(action));
    // The page may change its fragment after the application asked for a
    // load and before WebKit asks about that load: such a question is the
    // page's, and the load's comes next.
    const bool pagesFragment = m_expectOwnLoad && m_pending && uri != m_pending->url.absoluteString()
        && isSameDocumentNavigation(uri);
    bool ownLoad = !pagesFragment && std::exchange(m_expectOwnLoad, false);
    // WebKit has already moved the page to the fragment it scrolls to: the
    // page's location cannot tell it from a reload.
    const bool ownFragment = ownLoad && std::exchange(m_ownLoadSameDocument, false);
    bool fragmentOnly = !ownLoad && type != NavigationType::Reload && isSameDocumentNavigation(uri);
    std::string method;
    if (const char* text = webkit_uri_request_get_http_method(uriRequest))
        method = text;
    HeaderMap headers;
    copySoupHeaders(webkit_uri_request_get_http_headers(uriRequest), headers);
    Navigation navigation { std::move(*url), std::move(uri), std::move(method), std::move(headers), type, ownLoad,
        ownFragment, fragmentOnly };
    if (ownLoad || fragmentOnly || type == NavigationType::Reload || type == NavigationType::BackForward) {
        decideNavigation(*holder, std::move(navigation), true);
        return true;
    }
    if (auto subframe = isSubframeNavigationWithoutAsking(navigation.url, navigation.uri)) {
        decideNavigation(*holder, std::move(navigation), !*subframe);
        return true;
    }
    // Until the page answers, WebKit holds the navigation.
    const std::string asked = navigation.uri;
    askWhetherAFrameShows(asked,
        [weakThis = weak_from_this(), holder, navigation = std::move(navigation)](bool subframe) mutable {
            auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
            if (!self)
                return; // the holder refuses the navigation of a view that is gone
            guardCallback("WebKitWebView decide-policy",
                [&] { self->decideNavigation(*holder, std::move(navigation), !subframe); });
        });
    return true;
}

void WebKitWebView::decideNavigation(DecisionHolder& holder, Navigation navigation, bool mainFrame)
{
    auto protector = shared_from_this(); // the delegate may drop the view while it answers
    auto& url = navigation.url;
    const auto& uri = navigation.uri;
    const NavigationType type = navigation.type;
    const bool ownLoad = navigation.ownLoad;
    const bool ownFragment = navigation.ownFragment;
    const bool fragmentOnly = navigation.fragmentOnly;
    const bool revisit = type == NavigationType::Reload || type == NavigationType::BackForward
        || type == NavigationType::FormResubmitted;
    if (revisit && mainFrame && servesBridge() && isHashBridgeSignal(url)) {
        // A hash signal the page's URL still had when the page reloaded (in
        // the task that signalled) or left: the document drops it as it
        // loads (see servesBridgeChanged), so the page asked about is the
        // URL without it, which the page's location then equals.
        if (auto page = Url::parse(std::string(withoutFragment(url.absoluteString()))))
            url = std::move(*page);
    }

    UrlRequest request(url);
    if (!navigation.method.empty())
        request.httpMethod = std::move(navigation.method);
    request.headers = std::move(navigation.headers);
    request.mainDocumentUrl = mainFrame || !m_current ? url : m_current->url;
    request.sender = navigationSender(mainFrame);
    if (ownLoad && m_pending) {
        request.cachePolicy = m_pending->cachePolicy;
        request.timeoutInterval = m_pending->timeoutInterval;
        request.body = m_pending->body;
    }

    if (fragmentOnly && servesBridge() && isHashBridgeSignal(url)) {
        // The page may be waiting for the answer (a change the user made)
        // and runs no script meanwhile, but the delegate fetches the page's
        // commands. So the signal is refused now (when the page waits, its
        // URL stays as it was) and the delegate is asked on a later turn.
        holder.ignore();
        auto carried = withoutShownToken(url);
        if (carried) {
            // Only the shown document holds its token: the batch is its
            // own, judged as that document.
            request.url = *carried;
            request.sender->mainFrame = true;
            request.sender->origin = m_documentOrigin;
        }
        auto weakThis = std::weak_ptr<View>(shared_from_this());
        deliverBridgeSignal(
            [weakThis, request = std::move(request), type, before = documentUri(),
                ownScript = carried.has_value()] {
                auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
                if (!self)
                    return;
                // Asked first, so that the page gets it in the same script
                // as the delegate's fetch: a signal the page makes after the
                // fetch is a navigation again. A signal behind the document's
                // token comes from the bridge script of the document, which
                // puts its URL back itself (at once, in the same task).
                if (!ownScript)
                    self->restoreUrlAfterHashSignal(before);
                if (auto delegate = self->delegate())
                    delegate->shouldStartLoadWithRequest(*self, request, type);
            },
            true);
        return;
    }

    bool allowed = true;
    if (auto delegate = this->delegate()) {
        // The page's own fragment change is answered at once, as the page
        // expects (a router reads its new location straight after setting
        // it); when the user made it, the page can run no script until then.
        std::optional<PageWaitsScope> waits;
        if (fragmentOnly || ownFragment)
            waits.emplace(m_pageWaitsForAnswer);
        allowed = delegate->shouldStartLoadWithRequest(*this, request, type);
    }
    if (!allowed) {
        holder.ignore();
        if (ownLoad)
            m_loadPending = false; // no load comes of it
        return;
    }
    if (fragmentOnly && m_loadPending)
        m_documentUri = uri; // the page's own fragment change while a load is pending
    if (mainFrame) {
        m_pending = std::make_shared<const UrlRequest>(std::move(request));
        applyRegisteredUserAgent();
    }
    // The application's own load is being made now: its time-out counts
    // from here, not from the engine's start.
    if (ownLoad) {
        cancelLoadTimeout();
        startLoadTimeout(std::exchange(m_ownLoadTimeout, 0));
        m_ownLoadNotStarted = !ownFragment;
    }
    // Before the answer, so that the document this navigation makes gets a
    // new token. Every allowed navigation takes one, a frame's too (the
    // main-frame guess can be wrong): the document shown keeps its own.
    if (!fragmentOnly && !ownFragment)
        rotateBridgeToken();
    holder.use();
}

} // namespace platform
