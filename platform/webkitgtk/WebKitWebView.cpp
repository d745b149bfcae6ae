// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/WebKitWebView.h"

#include "platform/CallbackGuard.h"
#include "platform/webkitgtk/ContentRules.h"
#include "platform/webkitgtk/GObjectPtr.h"
#include "platform/webkitgtk/SoupHeaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <utility>
#include <webkit2/webkit2.h>

// WEBKIT_WEB_VIEW names the C type unqualified, which inside the namespace
// would mean our class: cast out here.
static ::WebKitWebView* toWebKitView(gpointer object)
{
    return WEBKIT_WEB_VIEW(object);
}

namespace platform {

namespace {

guint millisecondsFor(double seconds)
{
    double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
    return milliseconds > G_MAXUINT ? G_MAXUINT : static_cast<guint>(milliseconds);
}

// Waits for an asynchronous WebKit answer by iterating the default main
// context until `done` is set or the time-out passes. Returns false on
// time-out (the caller cancels the operation; its callback still runs later
// and must find only the shared state it owns).
template <typename State> bool waitFor(const std::shared_ptr<State>& state, double timeoutSeconds)
{
    struct Expiry {
        bool expired { false };
    };
    auto expiry = std::make_shared<Expiry>();
    GSource* timer = g_timeout_source_new(millisecondsFor(timeoutSeconds));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Expiry*>(data)->expired = true;
            return G_SOURCE_REMOVE;
        },
        expiry.get(), nullptr);
    g_source_attach(timer, nullptr);
    GMainContext* context = g_main_context_default();
    while (!state->done && !expiry->expired)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return state->done;
}

// The value of a finished evaluation as text. A throwing script, a syntax
// error or a value that cannot cross to this process (node, function,
// promise) has none.
std::string evaluationText(GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(toWebKitView(source), result, &error);
    if (error)
        g_error_free(error);
    std::string text;
    if (!value)
        return text;
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
        if (char* chars = jsc_value_to_string(value)) {
            text = chars;
            g_free(chars);
        }
    }
    g_object_unref(value);
    return text;
}

// One asynchronous WebKit call, awaited by iterating the main context. Its
// state lives on the heap, shared with WebKit's callback, which may run after
// the time-out and then finds only that state. `start(cancellable, callback,
// userData)` begins the call; `finish(source, result, state)` reads its answer
// into the state. Answers the state, or null when the time-out passed first
// (the call is cancelled then).
template <typename State>
std::shared_ptr<State> callAndWait(const char* where, double timeoutSeconds,
    const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
    void (*finish)(GObject*, GAsyncResult*, State&))
{
    struct Call {
        State state;
        bool done { false };
        const char* where;
        void (*finish)(GObject*, GAsyncResult*, State&);
    };
    auto call = std::make_shared<Call>();
    call->where = where;
    call->finish = finish;
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    start(
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> owner(static_cast<std::shared_ptr<Call>*>(data));
            Call& call = **owner;
            guardCallback(call.where, [&] { call.finish(source, result, call.state); });
            call.done = true;
        },
        new std::shared_ptr<Call>(call));
    bool answered = waitFor(call, timeoutSeconds);
    if (!answered)
        g_cancellable_cancel(cancellable.get());
    if (!answered)
        return nullptr;
    return std::shared_ptr<State>(call, &call->state);
}

// Holds WebKit's decision object and completes it exactly once; a decision
// left open when the holder goes away is ignored.
class DecisionHolder {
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

// WebKit keeps characters such as "[" and "]" unescaped in queries and
// fragments (location.hash = '%01["x"]'); escape them so the URL parses.
std::string escapeQueryAndFragment(const std::string& uri)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?%";
    std::size_t start = uri.find_first_of("?#");
    if (start == std::string::npos)
        return uri;
    std::string escaped = uri.substr(0, start + 1);
    bool inFragment = uri[start] == '#';
    for (std::size_t i = start + 1; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == '#' && !inFragment) {
            inFragment = true;
            escaped += '#';
        } else if (std::isalnum(c) && c < 0x80) {
            escaped += static_cast<char>(c);
        } else if (allowed.find(static_cast<char>(c)) != std::string_view::npos) {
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

// The hash bridge's signal: a fragment that begins "%01" or "%02" as written.
bool isHashBridgeSignal(const Url& url)
{
    const auto& fragment = url.fragment();
    return fragment && (fragment->starts_with("%01") || fragment->starts_with("%02"));
}

std::string_view withoutFragment(std::string_view uri)
{
    return uri.substr(0, uri.find('#'));
}

gboolean onDecidePolicy(::WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE; // responses and new windows keep WebKit's default
    // On an exception the decision holder has ignored the navigation.
    return guardCallback("WebKitWebView decide-policy", gboolean(TRUE),
        [&]() -> gboolean { return static_cast<platform::WebKitWebView*>(data)->decidePolicy(decision); });
}

void onLoadChanged(::WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    guardCallback(
        "WebKitWebView load-changed", [&] { static_cast<platform::WebKitWebView*>(data)->loadChanged(event); });
}

gboolean onLoadFailed(::WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    guardCallback("WebKitWebView load-failed", [&] { static_cast<platform::WebKitWebView*>(data)->loadFailed(error); });
    return TRUE; // no error page of WebKit's own
}

void onWebProcessTerminated(::WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    guardCallback("WebKitWebView web-process-terminated",
        [&] { static_cast<platform::WebKitWebView*>(data)->webProcessTerminated(reason); });
}

} // namespace

std::shared_ptr<WebKitWebView> WebKitWebView::create(
    WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame)
{
    return std::shared_ptr<WebKitWebView>(new WebKitWebView(context, defaults, log, frame));
}

WebKitWebView::WebKitWebView(WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame)
    : WebView(frame)
    , m_defaults(defaults)
    , m_log(log)
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    auto userContent = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    m_view = toWebKitView(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
        "user-content-manager", userContent.get(), nullptr));
    g_object_ref_sink(m_view);
    if (const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_view)))
        m_engineUserAgent = agent;

    g_object_set_data(G_OBJECT(m_view), kViewKey, this);
    for (int i = 0; i < 4; ++i)
        m_bridgeToken += fmt::format("{:08x}", g_random_int());
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    gtk_widget_set_size_request(GTK_WIDGET(m_view), static_cast<int>(frame.width()), static_cast<int>(frame.height()));
}

void WebKitWebView::webProcessTerminated(int reason)
{
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED   ? "crashed"
        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                             : "was terminated";
    if (std::exchange(m_reloadedAfterCrash, true)) {
        m_log.format("WebKitWebView: the web process {} again; the page is not reloaded.", why);
        return;
    }
    m_log.format("WebKitWebView: the web process {}; reloading the page.", why);
    webkit_web_view_reload(m_view);
}

WebKitWebView::~WebKitWebView()
{
    // Signals must not reach a half-destroyed view: disconnect before the
    // widget is destroyed (destroying it may still emit load-failed).
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_set_data(G_OBJECT(m_view), kViewKey, nullptr);
    for (WebKitUserScript* script : m_bridgeScripts) {
        if (script)
            webkit_user_script_unref(script);
    }
    cancelLoadTimeout();
    cancelDeferredLoad();
    if (m_flushSource)
        g_source_remove(m_flushSource);
    gtk_widget_destroy(GTK_WIDGET(m_view));
    g_object_unref(m_view);
    if (m_filterCancellable) {
        g_cancellable_cancel(m_filterCancellable);
        g_object_unref(m_filterCancellable);
    }
    if (m_blockingFilter)
        webkit_user_content_filter_unref(m_blockingFilter);
    if (m_filterStore)
        g_object_unref(m_filterStore);
    if (!m_filterFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_filterFolder, ignored);
    }
}

GtkWidget* WebKitWebView::widget() const
{
    return GTK_WIDGET(m_view);
}

const std::vector<WebViewProperty>& WebKitWebView::missingProperties()
{
    static const std::vector<WebViewProperty> missing {
        WebViewProperty::ScalesPageToFit,
        WebViewProperty::ScrollBounces,
        WebViewProperty::ScrollDecelerationRate,
        WebViewProperty::ScrollsToTop,
        WebViewProperty::KeyboardDisplayRequiresUserAction,
        WebViewProperty::SuppressesIncrementalRendering,
        WebViewProperty::GapBetweenPages,
        WebViewProperty::PageLength,
        WebViewProperty::PaginationBreakingMode,
        WebViewProperty::PaginationMode,
    };
    return missing;
}

// --- Loading ----------------------------------------------------------------

void WebKitWebView::loadRequestImpl(const UrlRequest& request)
{
    flushQueuedEvaluations(); // they belong to the page that is shown
    cancelLoadTimeout();
    m_timedOut = false;
    m_pending = std::make_shared<const UrlRequest>(request);
    m_expectOwnLoad = true;
    applyRegisteredUserAgent();

    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.absoluteString().c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
        for (const auto& [name, value] : request.headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // WebKitGTK's top-level loads are GETs without a body and ignore the
    // cache policy.
    if (request.httpMethod != "GET" || !request.body.empty())
        m_log.format("WebKitWebView: {} load of {} sent as a GET without a body", request.httpMethod,
            request.url.absoluteString());
    cancelDeferredLoad();
    if (gtk_widget_get_mapped(GTK_WIDGET(m_view))) {
        webkit_web_view_load_request(m_view, uriRequest);
        g_object_unref(uriRequest);
    } else {
        m_deferredLoad = uriRequest;
        // On the next turn, once whoever asked has shown the window: its
        // request to be shown goes to the display first, then the engine
        // starts its processes while the toolkit paints.
        m_deferredLoadSource = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<WebKitWebView*>(data);
                self->m_deferredLoadSource = 0;
                gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(self->m_view)));
                WebKitURIRequest* load = std::exchange(self->m_deferredLoad, nullptr);
                guardCallback("WebKitWebView deferred load", [&] { webkit_web_view_load_request(self->m_view, load); });
                g_object_unref(load);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    startLoadTimeout(request.timeoutInterval);
}

void WebKitWebView::cancelDeferredLoad()
{
    if (m_deferredLoadSource)
        g_source_remove(std::exchange(m_deferredLoadSource, 0));
    if (m_deferredLoad)
        g_object_unref(std::exchange(m_deferredLoad, nullptr));
}

void WebKitWebView::loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl)
{
    flushQueuedEvaluations(); // they belong to the page that is shown
    cancelLoadTimeout();
    m_timedOut = false;
    auto url = baseUrl ? *baseUrl : *Url::parse("about:blank");
    m_pending = std::make_shared<const UrlRequest>(url);
    m_expectOwnLoad = true;
    applyRegisteredUserAgent();
    cancelDeferredLoad();
    webkit_web_view_load_html(m_view, html.c_str(), baseUrl ? baseUrl->absoluteString().c_str() : nullptr);
}

void WebKitWebView::stopLoadingImpl()
{
    flushQueuedEvaluations(); // they belong to the page that is shown
    cancelLoadTimeout();
    cancelDeferredLoad();
    webkit_web_view_stop_loading(m_view);
}

bool WebKitWebView::canGoBackImpl() const
{
    return webkit_web_view_can_go_back(m_view);
}

bool WebKitWebView::canGoForwardImpl() const
{
    return webkit_web_view_can_go_forward(m_view);
}

void WebKitWebView::goBackImpl()
{
    flushQueuedEvaluations();
    webkit_web_view_go_back(m_view);
}

void WebKitWebView::goForwardImpl()
{
    flushQueuedEvaluations();
    webkit_web_view_go_forward(m_view);
}

void WebKitWebView::applyRegisteredUserAgent()
{
    std::string agent = m_engineUserAgent;
    if (auto registered = m_defaults.registeredDefault("UserAgent"); registered && registered->is_string())
        agent = registered->get<std::string>();
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    const char* current = webkit_settings_get_user_agent(settings);
    if (!current || agent != current)
        webkit_settings_set_user_agent(settings, agent.c_str());
}

void WebKitWebView::startLoadTimeout(double seconds)
{
    if (!(seconds > 0))
        return;
    m_loadTimeoutSource = g_timeout_add(
        millisecondsFor(seconds),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebKitWebView*>(data);
            self->m_loadTimeoutSource = 0;
            guardCallback("WebKitWebView load time-out", [&] { self->loadTimedOut(); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebKitWebView::cancelLoadTimeout()
{
    if (m_loadTimeoutSource)
        g_source_remove(std::exchange(m_loadTimeoutSource, 0));
}

void WebKitWebView::loadTimedOut()
{
    // Stopping makes WebKit report a cancelled load: report it as the
    // time-out. A stop before the load has started is lost in WebKit, so a
    // load still waiting for its navigation question is refused there, and
    // one asked about but not started is stopped when it starts.
    m_timedOut = true;
    if (!m_expectOwnLoad)
        webkit_web_view_stop_loading(m_view);
}

// --- Navigation questions and load events ---------------------------------

bool WebKitWebView::isSameDocumentNavigation(const std::string& uri) const
{
    const char* current = webkit_web_view_get_uri(m_view);
    if (!current || uri.find('#') == std::string::npos)
        return false;
    return withoutFragment(uri) == withoutFragment(current);
}

RequestSender WebKitWebView::navigationSender(bool mainFrame, bool fragmentOnly)
{
    // WebKit names no requester for a navigation. A fragment change of the
    // current page is the main frame's own document; for anything else the
    // origin stays unknown (a frame's URL does not give its origin: a
    // sandboxed frame's is opaque).
    RequestSender sender;
    sender.webView = std::static_pointer_cast<WebView>(shared_from_this());
    sender.servesBridge = servesBridge();
    sender.mainFrame = mainFrame;
    sender.document = documentGeneration();
    if (fragmentOnly) {
        if (const char* current = webkit_web_view_get_uri(m_view)) {
            if (auto document = Url::parse(escapeQueryAndFragment(current)))
                sender.origin = originOf(*document);
        }
    }
    return sender;
}

RequestSender WebKitWebView::takeSchemeRequestSender(UrlRequest& request)
{
    RequestSender sender;
    sender.webView = std::static_pointer_cast<WebView>(shared_from_this());
    sender.servesBridge = servesBridge();
    sender.document = documentGeneration();
    // Set by WebKit; a page cannot set an Origin header. WebKit sends "null"
    // for file: documents as for data: ones.
    sender.origin = request.header("Origin");
    const std::string prefix = "/" + m_bridgeToken + "/";
    const std::string& path = request.url.percentEncodedPath();
    if (path.starts_with(prefix)) {
        // Only the main frame's bridge script knows the token: the main
        // document sent it, and its origin is the main frame's.
        std::string rest = request.url.absoluteString();
        rest.erase(rest.find(prefix), prefix.size() - 1);
        if (auto url = Url::parse(rest))
            request.url = *url;
        sender.mainFrame = true;
        const char* current = webkit_web_view_get_uri(m_view);
        auto document = Url::parse(escapeQueryAndFragment(current ? current : ""));
        if (!sender.origin || *sender.origin == "null")
            sender.origin = document ? std::optional(originOf(*document)) : std::nullopt;
    }
    return sender;
}

WebKitWebView* WebKitWebView::fromWebKitView(::WebKitWebView* view)
{
    return view ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
}

void WebKitWebView::servesBridgeChanged()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    for (WebKitUserScript*& script : m_bridgeScripts) {
        if (script) {
            webkit_user_content_manager_remove_script(content, script);
            webkit_user_script_unref(std::exchange(script, nullptr));
        }
    }
    if (!servesBridge() || m_bridgeScheme.empty())
        return;
    // Every frame: "/!qav_exec" goes to the bridge scheme. The main frame's
    // own copy, which runs after it there, adds the view's token, so the
    // engine can tell the main document's requests from a frame's.
    const std::string rewrite = "(function(){var open=XMLHttpRequest.prototype.open;"
                                "XMLHttpRequest.prototype.open=function(method,url){"
                                "if(typeof url==='string'&&url.indexOf('/!qav_exec')===0){"
                                "arguments[1]='"
        + m_bridgeScheme + "://localhost'+";
    const std::string allFrames = rewrite + "url;}return open.apply(this,arguments);};})();";
    const std::string mainFrame = rewrite + "'/" + m_bridgeToken + "'+url;}return open.apply(this,arguments);};})();";
    m_bridgeScripts[0] = webkit_user_script_new(allFrames.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    m_bridgeScripts[1] = webkit_user_script_new(mainFrame.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    for (WebKitUserScript* script : m_bridgeScripts)
        webkit_user_content_manager_add_script(content, script);
}

bool WebKitWebView::isSubframeNavigation(const Url& url, const std::string& uri)
{
    if (uri == "about:srcdoc")
        return true;
    if (!m_current)
        return false;
    // A scheme WebKit loads nothing for (another application's, the
    // navigation bridge's "qav") is taken as a frame's without asking the
    // page: no frame of either kind could show it, the page's URL is not
    // given up for it, and the page is not kept waiting for a script.
    static constexpr std::string_view kLoadable[] = { "http", "https", "file", "data", "about", "blob", "assets-library" };
    const std::string scheme = url.schemeLowercased();
    if (scheme != m_bridgeScheme && std::find(std::begin(kLoadable), std::end(kLoadable), scheme) == std::end(kLoadable))
        return true;
    static constexpr const char* probe
        = "(function(u){var f=document.querySelectorAll('iframe,frame');for(var i=0;i<f.length;i++){"
          "var s=f[i].src;if(s===u||(!s&&u==='about:blank'))return 1;}return 0;})(";
    std::string script = std::string(probe) + Value(uri).dump() + ")";
    return evaluate(script) == "1";
}

bool WebKitWebView::decidePolicy(WebKitPolicyDecision* decision)
{
    // Made first, so that a throwing delegate leaves the navigation ignored.
    DecisionHolder holder(decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uriText = webkit_uri_request_get_uri(uriRequest);
    std::string uri = uriText ? uriText : "";
    auto url = Url::parse(uri);
    if (!url)
        url = Url::parse(escapeQueryAndFragment(uri));
    if (!url) {
        m_log.format("WebKitWebView: navigation to an unreadable URL refused: {}", uri);
        holder.ignore();
        return true;
    }

    auto protector = shared_from_this(); // the delegate may drop the view while it answers
    NavigationType type = navigationTypeFor(webkit_navigation_action_get_navigation_type(action));
    bool ownLoad = std::exchange(m_expectOwnLoad, false);
    if (ownLoad && m_timedOut) {
        holder.ignore();
        m_timedOut = false;
        m_pending = nullptr;
        if (auto delegate = this->delegate())
            delegate->didFailLoadWithError(*this, errorFor(nullptr, true));
        return true;
    }
    bool fragmentOnly = !ownLoad && type != NavigationType::Reload && isSameDocumentNavigation(uri);
    bool mainFrame = ownLoad || fragmentOnly || type == NavigationType::Reload || type == NavigationType::BackForward
        || !isSubframeNavigation(*url, uri);

    UrlRequest request(*url);
    if (const char* method = webkit_uri_request_get_http_method(uriRequest))
        request.httpMethod = method;
    copySoupHeaders(webkit_uri_request_get_http_headers(uriRequest), request.headers);
    request.mainDocumentUrl = mainFrame || !m_current ? *url : m_current->url;
    request.sender = navigationSender(mainFrame, fragmentOnly);
    if (ownLoad && m_pending) {
        request.cachePolicy = m_pending->cachePolicy;
        request.timeoutInterval = m_pending->timeoutInterval;
        request.body = m_pending->body;
    }

    if (fragmentOnly && servesBridge() && isHashBridgeSignal(*url)) {
        // The page waits until a fragment navigation is answered and runs no
        // script meanwhile, but the delegate fetches the page's commands. So
        // the signal is refused now (the page's URL stays as it was, and the
        // same signal again is a navigation again) and the delegate is asked
        // on a later turn.
        holder.ignore();
        auto weakThis = std::weak_ptr<View>(shared_from_this());
        auto* task = new std::function<void()>([weakThis, request = std::move(request), type] {
            auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
            if (!self)
                return;
            if (auto delegate = self->delegate())
                delegate->shouldStartLoadWithRequest(*self, request, type);
        });
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                guardCallback("WebKitWebView hash signal", [&] { (*static_cast<std::function<void()>*>(data))(); });
                return G_SOURCE_REMOVE;
            },
            task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    bool allowed = true;
    if (auto delegate = this->delegate()) {
        // The page's own fragment change is answered at once, as the page
        // expects (a router reads its new location straight after setting
        // it); it can run no script until then.
        std::optional<PageWaitsScope> waits;
        if (fragmentOnly)
            waits.emplace(m_pageWaitsForAnswer);
        allowed = delegate->shouldStartLoadWithRequest(*this, request, type);
    }
    if (!allowed) {
        holder.ignore();
        return true;
    }
    if (mainFrame) {
        m_pending = std::make_shared<const UrlRequest>(std::move(request));
        applyRegisteredUserAgent();
    }
    holder.use();
    return true;
}

void WebKitWebView::loadChanged(int loadEvent)
{
    auto protector = shared_from_this();
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED:
        m_loadFailed = false;
        m_shown = m_committed ? m_current : m_shown;
        m_committed = false;
        if (m_timedOut)
            webkit_web_view_stop_loading(m_view);
        if (m_pending) {
            m_current = std::exchange(m_pending, nullptr);
        } else if (const char* uri = webkit_web_view_get_uri(m_view)) {
            if (auto url = Url::parse(uri)) {
                UrlRequest request(*url);
                request.mainDocumentUrl = *url;
                m_current = std::make_shared<const UrlRequest>(std::move(request));
            }
        }
        if (auto delegate = this->delegate())
            delegate->webViewDidStartLoad(*this);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        if (m_pending)
            m_current = std::exchange(m_pending, nullptr);
        break;
    case WEBKIT_LOAD_COMMITTED:
        m_committed = true;
        documentReplaced();
        if (auto delegate = this->delegate())
            delegate->webViewDidCommitLoad(*this);
        break;
    case WEBKIT_LOAD_FINISHED:
        cancelLoadTimeout();
        if (std::exchange(m_loadFailed, false))
            break;
        if (auto delegate = this->delegate())
            delegate->webViewDidFinishLoad(*this);
        break;
    }
}

Error WebKitWebView::errorFor(const GError* error, bool timedOut) const
{
    if (timedOut)
        return Error { kUrlErrorDomain, kUrlErrorTimedOut, "The request timed out." };
    if (!error)
        return Error { kUrlErrorDomain, -1, "The load failed." };
    std::string message = error->message ? error->message : "";
    if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
        || (error->domain == WEBKIT_POLICY_ERROR
            && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return Error { kUrlErrorDomain, kUrlErrorCancelled, message };
    if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)
        || (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
        return Error { kUrlErrorDomain, kUrlErrorUnsupportedUrl, message };
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)
        return Error { kUrlErrorDomain, kUrlErrorFileDoesNotExist, message };
    return Error { g_quark_to_string(error->domain), error->code, message };
}

void WebKitWebView::loadFailed(const GError* error)
{
    auto protector = shared_from_this();
    cancelLoadTimeout();
    m_loadFailed = true;
    if (!m_committed) {
        // The page that was shown stays: so does its request.
        m_current = m_shown;
        m_committed = true;
    }
    Error failure = errorFor(error, std::exchange(m_timedOut, false));
    if (auto delegate = this->delegate())
        delegate->didFailLoadWithError(*this, failure);
}

// --- Evaluation ---------------------------------------------------------------

std::string WebKitWebView::evaluateScriptImpl(const std::string& script)
{
    return evaluate(script);
}

void WebKitWebView::evaluateJavaScriptImpl(const std::string& expression, std::function<void(std::string)> completion)
{
    // Evaluations asked for in one turn of the main loop go to the page
    // together, as one script (a burst of answers costs one trip).
    m_queuedEvaluations.push_back({ expression, std::move(completion), documentGeneration() });
    if (m_flushSource)
        return;
    m_flushSource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto self = std::static_pointer_cast<WebKitWebView>(static_cast<std::weak_ptr<View>*>(data)->lock());
            if (self) {
                self->m_flushSource = 0;
                guardCallback("WebKitWebView evaluations", [&] { self->flushQueuedEvaluations(); });
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<View>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
}

void WebKitWebView::flushQueuedEvaluations()
{
    if (m_flushSource)
        g_source_remove(std::exchange(m_flushSource, 0));
    if (m_queuedEvaluations.empty())
        return;
    auto queued = std::make_shared<std::vector<QueuedEvaluation>>(std::exchange(m_queuedEvaluations, {}));
    // Not to another document than the one they were asked for by. The
    // numbers only grow along the queue: the dropped ones come first.
    auto kept = std::find_if(
        queued->begin(), queued->end(), [document = documentGeneration()](const QueuedEvaluation& evaluation) {
            return evaluation.document == document;
        });
    if (kept != queued->begin()) {
        std::vector<QueuedEvaluation> dropped(std::make_move_iterator(queued->begin()), std::make_move_iterator(kept));
        queued->erase(queued->begin(), kept);
        m_log.format("WebKitWebView: {} evaluation(s) dropped: the page that asked for them is gone", dropped.size());
        for (auto& evaluation : dropped) {
            if (evaluation.completion)
                guardCallback("WebKitWebView evaluation answer", [&] { evaluation.completion({}); });
        }
        if (queued->empty())
            return;
    }
    if (queued->size() == 1) {
        sendEvaluation(queued->front().expression, std::move(queued->front().completion));
        return;
    }
    // Each expression's value as text, as one evaluation answers it; one
    // that throws has none. A script that does not parse as a whole (an
    // expression that is not one) is sent again one by one.
    std::string script = "(function(){var r=[],v;";
    for (const auto& evaluation : *queued)
        script += "try{v=(" + evaluation.expression + "\n);r.push(v==null?'':String(v));}catch(e){r.push('');}";
    script += "return JSON.stringify(r);})()";
    sendEvaluation(script, [weakThis = weak_from_this(), queued, page = documentGeneration()](std::string answer) {
        auto texts = Value::parse(answer, nullptr, false);
        if (!texts.is_array() || texts.size() != queued->size()) {
            // Not to another page than the one they were meant for.
            auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
            if (!self || self->documentGeneration() != page)
                return;
            for (auto& evaluation : *queued)
                self->sendEvaluation(evaluation.expression, std::move(evaluation.completion));
            return;
        }
        for (std::size_t i = 0; i < queued->size(); ++i) {
            auto& completion = (*queued)[i].completion;
            if (completion)
                guardCallback("WebKitWebView evaluation answer",
                    [&] { completion(texts[i].is_string() ? texts[i].get<std::string>() : std::string()); });
        }
    });
}

void WebKitWebView::sendEvaluation(const std::string& script, std::function<void(std::string)> completion)
{
    if (!completion) {
        webkit_web_view_evaluate_javascript(
            m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    struct Answer {
        std::weak_ptr<View> view;
        std::function<void(std::string)> completion;
    };
    webkit_web_view_evaluate_javascript(
        m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            std::string text = evaluationText(source, result);
            if (answer->view.expired())
                return;
            guardCallback("WebKitWebView evaluation answer", [&] { answer->completion(std::move(text)); });
        },
        new Answer { weak_from_this(), std::move(completion) });
}

std::string WebKitWebView::evaluate(const std::string& script)
{
    if (m_pageWaitsForAnswer) {
        // Waiting would only run into the time-out. (The page-load proxy asks
        // for the location of every fragment change: not worth a line.)
        if (script != "location.href")
            m_log.write("WebKitWebView: the page waits for a navigation answer; evaluation answered with no value");
        return "";
    }
    if (m_evaluationDepth >= kMaxNestedEvaluations) {
        // Too deep to wait once more: the script still runs, in order.
        m_log.write("WebKitWebView: evaluation nested too deeply, run without waiting for its value");
        flushQueuedEvaluations();
        sendEvaluation(script, {});
        return "";
    }
    flushQueuedEvaluations(); // what was asked for earlier runs first

    auto protector = shared_from_this();
    ++m_evaluationDepth;
    auto answer = callAndWait<std::string>(
        "WebKitWebView evaluation", m_evaluationTimeout,
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                nullptr, cancellable, callback, data);
        },
        [](GObject* source, GAsyncResult* result, std::string& text) { text = evaluationText(source, result); });
    --m_evaluationDepth;
    if (!answer) {
        m_log.write("WebKitWebView: evaluation timed out, answered with no value");
        return {};
    }
    return std::move(*answer);
}

// --- Snapshot -----------------------------------------------------------------

std::optional<Error> WebKitWebView::writeSnapshotPng(const std::filesystem::path& file, double timeoutSeconds)
{
    struct Snapshot {
        cairo_surface_t* surface { nullptr };
        std::string error;
        ~Snapshot()
        {
            if (surface)
                cairo_surface_destroy(surface);
        }
    };
    auto protector = shared_from_this();
    auto pending = callAndWait<Snapshot>(
        "WebKitWebView snapshot", timeoutSeconds,
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_web_view_get_snapshot(
                m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable, callback, data);
        },
        [](GObject* source, GAsyncResult* result, Snapshot& snapshot) {
            GError* error = nullptr;
            snapshot.surface = webkit_web_view_get_snapshot_finish(toWebKitView(source), result, &error);
            if (error) {
                snapshot.error = error->message ? error->message : "snapshot failed";
                g_error_free(error);
            }
        });
    if (!pending)
        return Error { "WebKitWebView", 1, "The snapshot timed out." };
    if (!pending->surface)
        return Error { "WebKitWebView", 2, pending->error };
    cairo_status_t status = cairo_surface_write_to_png(pending->surface, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return Error { "WebKitWebView", 3, cairo_status_to_string(status) };
    return std::nullopt;
}

void WebKitWebView::afterNextPaint(std::function<void()> done, double timeoutSeconds)
{
    // The page answers a promise after its second animation frame; the time-out
    // covers a page that never draws (hidden, or busy).
    struct Pending {
        std::function<void()> done;
        guint timer { 0 };
        void fire()
        {
            if (timer)
                g_source_remove(std::exchange(timer, 0));
            if (auto callback = std::exchange(done, nullptr))
                callback();
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    pending->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, millisecondsFor(timeoutSeconds),
        [](gpointer data) -> gboolean {
            auto& pending = **static_cast<std::shared_ptr<Pending>*>(data);
            pending.timer = 0;
            guardCallback("WebKitWebView paint time-out", [&] { pending.fire(); });
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Pending>(pending),
        [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
    static constexpr const char* body
        = "return new "
          "Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(function(){r(1);});});});";
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Pending>> owner(static_cast<std::shared_ptr<Pending>*>(data));
            GError* error = nullptr;
            if (JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(toWebKitView(source), result, &error))
                g_object_unref(value);
            if (error)
                g_error_free(error);
            guardCallback("WebKitWebView paint", [&] { (*owner)->fire(); });
        },
        new std::shared_ptr<Pending>(pending));
}

// --- Properties ---------------------------------------------------------------

bool WebKitWebView::hasPropertyImpl(WebViewProperty property) const
{
    return property == WebViewProperty::AllowsInlineMediaPlayback
        || property == WebViewProperty::MediaPlaybackRequiresUserAction;
}

void WebKitWebView::setPropertyImpl(WebViewProperty property, const Value& value)
{
    bool flag = value.is_boolean() ? value.get<bool>() : (value.is_number() ? value.get<double>() != 0 : false);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    if (property == WebViewProperty::AllowsInlineMediaPlayback)
        webkit_settings_set_media_playback_allows_inline(settings, flag);
    else if (property == WebViewProperty::MediaPlaybackRequiresUserAction)
        webkit_settings_set_media_playback_requires_user_gesture(settings, flag);
}

std::optional<Value> WebKitWebView::propertyImpl(WebViewProperty property) const
{
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    if (property == WebViewProperty::AllowsInlineMediaPlayback)
        return Value(static_cast<bool>(webkit_settings_get_media_playback_allows_inline(settings)));
    if (property == WebViewProperty::MediaPlaybackRequiresUserAction)
        return Value(static_cast<bool>(webkit_settings_get_media_playback_requires_user_gesture(settings)));
    return std::nullopt;
}

} // namespace platform

namespace platform {

namespace {

// One asynchronous compilation of a content filter into the view's store.
struct FilterCompilation {
    std::weak_ptr<View> view;
    unsigned long request { 0 };
    bool done { false };
    WebKitUserContentFilter* filter { nullptr };
    std::string error;
    std::function<void(FilterCompilation&)> finished; // set while someone waits no more
    ~FilterCompilation()
    {
        if (filter)
            webkit_user_content_filter_unref(filter);
    }
};

void startFilterCompilation(WebKitUserContentFilterStore* store, const std::string& identifier, const std::string& json,
    std::shared_ptr<FilterCompilation> compilation, GCancellable* cancellable)
{
    GBytes* source = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(
        store, identifier.c_str(), source, cancellable,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<FilterCompilation>> owner(
                static_cast<std::shared_ptr<FilterCompilation>*>(data));
            auto& compilation = **owner;
            GError* error = nullptr;
            compilation.filter
                = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (error) {
                compilation.error = error->message ? error->message : "failed";
                g_error_free(error);
            }
            compilation.done = true;
            if (auto finished = std::exchange(compilation.finished, nullptr))
                guardCallback("WebKitWebView content filter", [&] { finished(compilation); });
        },
        new std::shared_ptr<FilterCompilation>(std::move(compilation)));
    g_bytes_unref(source);
}

} // namespace

bool WebKitWebView::ensureFilterStore()
{
    if (m_filterStore)
        return true;
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("trellis-content-filters-XXXXXX", &error);
    if (!folder) {
        m_log.format("WebKitWebView: no folder for the content filter: {}", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    m_filterFolder = folder;
    m_filterStore = webkit_user_content_filter_store_new(folder);
    g_free(folder);
    return true;
}

bool WebKitWebView::installBlockingFilter()
{
    if (!m_blockingFilter) {
        // Refuses every http(s) and ws(s) subresource. Small: it compiles in
        // a few milliseconds, once per view.
        auto compilation = std::make_shared<FilterCompilation>();
        startFilterCompilation(m_filterStore, "trellis-refuse-all", contentBlockerRules({}), compilation, nullptr);
        waitFor(compilation, kFilterCompileTimeout);
        if (!compilation->filter) {
            m_log.format("WebKitWebView: the refusing content filter did not compile: {}",
                compilation->done ? compilation->error : std::string("timed out"));
            return false;
        }
        m_blockingFilter = webkit_user_content_filter_ref(compilation->filter);
    }
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(m_view), m_blockingFilter);
    return true;
}

void WebKitWebView::setSubresourceAllowListImpl(const std::optional<std::vector<SubresourceAllowRule>>& rules)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    webkit_user_content_manager_remove_all_filters(content);
    const unsigned long request = ++m_filterRequest; // an earlier list still compiling is not applied
    if (m_filterCancellable) {
        g_cancellable_cancel(m_filterCancellable);
        g_object_unref(std::exchange(m_filterCancellable, nullptr));
    }
    if (!rules || !ensureFilterStore())
        return;

    for (const auto& rule : *rules) {
        for (const auto& pattern : rule.pathPatterns) {
            if (pathWildcardRuns(pattern) > kMaxPathWildcardRuns)
                m_log.format("WebKitWebView: an access entry's path has more than {} wildcards; the subresources "
                             "it would allow are refused: {}",
                    kMaxPathWildcardRuns, pattern);
        }
    }

    // Fail closed: until the list's own filter is in place, every http(s)
    // and ws(s) subresource is refused.
    if (!installBlockingFilter())
        m_log.write("WebKitWebView: subresources are not filtered until the access list's filter is in place");

    auto compilation = std::make_shared<FilterCompilation>();
    compilation->view = weak_from_this();
    compilation->request = request;
    m_filterCancellable = g_cancellable_new();
    startFilterCompilation(m_filterStore, fmt::format("trellis-access-list-{}", request), contentBlockerRules(*rules),
        compilation, m_filterCancellable);
    // Usually done before the first load: wait a little, then let it finish
    // on its own.
    if (m_filterWaitSeconds > 0)
        waitFor(compilation, m_filterWaitSeconds);
    auto apply = [](FilterCompilation& done) {
        auto self = std::static_pointer_cast<WebKitWebView>(done.view.lock());
        if (!self || self->m_filterRequest != done.request)
            return;
        if (self->m_filterCancellable)
            g_object_unref(std::exchange(self->m_filterCancellable, nullptr));
        if (!done.filter) {
            self->m_log.format("WebKitWebView: the content filter did not compile ({}); http(s) and ws(s) "
                               "subresources stay refused",
                done.error);
            return;
        }
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(self->m_view);
        webkit_user_content_manager_remove_all_filters(content);
        webkit_user_content_manager_add_filter(content, done.filter);
    };
    if (compilation->done) {
        apply(*compilation);
        return;
    }
    m_log.write("WebKitWebView: the content filter is still compiling; http(s) and ws(s) subresources are refused "
                "until it is in place");
    compilation->finished = apply;
}

} // namespace platform
