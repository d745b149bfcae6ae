// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/WebKitWebView.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/GObjectPtr.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <cstring>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <utility>
#include <webkit2/webkit2.h>

// The view's life, its loads and load events, and its properties. Navigation
// questions, evaluation, snapshots and content filters have files of their
// own (WebKitWebViewPolicy.cpp, ...Evaluation.cpp, ...Snapshots.cpp,
// ...ContentFilters.cpp).

namespace platform {

using webkit_internal::millisecondsFor;

namespace {

// Only navigation actions reach decidePolicy. TRUE tells WebKit the decision is handled, and
// guardCallback returns TRUE when decidePolicy throws.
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

// Returns TRUE even when loadFailed threw, so WebKit never shows its own error page.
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

// The view is made through a shared_ptr because loadChanged and loadFailed call shared_from_this,
// which needs an owning shared_ptr.
std::shared_ptr<WebKitWebView> WebKitWebView::create(
    WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame)
{
    return std::shared_ptr<WebKitWebView>(new WebKitWebView(context, defaults, log, frame));
}

// Each view gets its own settings and user content manager, so per-view changes such as the user
// agent and media flags stay in that view. The GObjectPtrs drop this constructor's references when
// it returns.
WebKitWebView::WebKitWebView(WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame)
    : WebView(frame)
    , m_defaults(defaults)
    , m_log(log)
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    auto userContent = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    m_view = toWebKitView(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
        "user-content-manager", userContent.get(), nullptr));
    // Sinks the floating widget reference, so this object owns the widget until the destructor
    // destroys and unrefs it.
    g_object_ref_sink(m_view);
    // The engine's default agent is captured before any override, so applyRegisteredUserAgent can
    // return to it later.
    if (const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_view)))
        m_engineUserAgent = agent;

    // Stores `this` on the widget so fromWebKitView can map WebKit's view back to this object, as
    // the engine's scheme handler does.
    g_object_set_data(G_OBJECT(m_view), kViewKey, this);
    // Every handler gets `this` as its data, which lets the destructor disconnect them all by
    // data.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    // The frame size becomes the widget's size request, truncated to int.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), static_cast<int>(frame.width()), static_cast<int>(frame.height()));
}

// The first termination reloads the page. Once m_reloadedAfterCrash is set, any later termination
// is only logged.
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
    // Handlers on the user content manager connected with `this` are disconnected by data; the
    // message handlers are disconnected by their stored ids.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    for (unsigned long signal : m_messageSignals)
        g_signal_handler_disconnect(webkit_web_view_get_user_content_manager(m_view), signal);
    // Clears the back-pointer so fromWebKitView cannot return this object while it is being
    // destroyed.
    g_object_set_data(G_OBJECT(m_view), kViewKey, nullptr);
    for (WebKitUserScript* script : { m_scripts.xhrRewrite, m_scripts.documentToken, m_scripts.navigationCatch,
             m_scripts.batchPoster, m_scripts.hashSignalDrop, m_scripts.frameReportCatch, m_scripts.frameReportPoster,
             m_scripts.pageConsole, m_scripts.pageConsolePoster }) {
        if (script)
            webkit_user_script_unref(script);
    }
    // Sources whose callbacks use `this` are removed before the widget goes away, so none of them
    // can run on a destroyed view.
    cancelLoadTimeout();
    cancelDeferredLoad();
    if (m_flushSource)
        g_source_remove(m_flushSource);
    if (m_bridgeDeliverySource)
        g_source_remove(m_bridgeDeliverySource);
    gtk_widget_destroy(GTK_WIDGET(m_view));
    g_object_unref(m_view);
    // Pending filter operations are cancelled before their cancellable is released.
    if (m_filterCancellable) {
        g_cancellable_cancel(m_filterCancellable);
        g_object_unref(m_filterCancellable);
    }
    if (m_blockingFilter)
        webkit_user_content_filter_unref(m_blockingFilter);
    if (m_filterStore)
        g_object_unref(m_filterStore);
    // Errors while removing the filter folder are ignored.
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
    // Built once on the first call and shared by every view.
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

std::string WebKitWebView::documentUri() const
{
    // While a load may replace the document, this returns the URI saved when that load began,
    // because WebKit may already report the new one.
    if (m_loadPending)
        return m_documentUri;
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri ? uri : "";
}

void WebKitWebView::loadMayReplaceDocument()
{
    // Only the first call in a pending period saves the URI; later calls keep it. Commit and
    // failure clear m_loadPending.
    if (std::exchange(m_loadPending, true))
        return;
    const char* uri = webkit_web_view_get_uri(m_view);
    m_documentUri = uri ? uri : "";
}

void WebKitWebView::loadRequestImpl(const UrlRequest& request)
{
    flushQueuedEvaluations(); // they belong to the page that is shown
    // WebKit loads the URL the page shows again, but only scrolls to
    // another fragment of it: no load follows, and the document stays.
    const char* shownUri = m_loadPending ? nullptr : webkit_web_view_get_uri(m_view);
    const std::string& target = request.url.absoluteString();
    const auto beforeFragment = [](std::string_view uri) { return uri.substr(0, uri.find('#')); };
    m_ownLoadSameDocument = shownUri && request.url.fragment() && target != shownUri
        && beforeFragment(target) == beforeFragment(shownUri);
    if (!m_ownLoadSameDocument)
        loadMayReplaceDocument();
    cancelLoadTimeout();
    m_timedOut = false;
    // loadChanged moves m_pending into m_current on the STARTED or REDIRECTED event.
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
                // The source id is cleared before the load, so a cancelDeferredLoad called from
                // inside does not remove the running source. The request is taken out so it is
                // unrefed exactly once.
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
    // The time-out starts when the engine asks about the load (see
    // decidePolicy): until then the engine may still be starting its
    // processes, which on a crowded machine alone can take longer.
    m_ownLoadTimeout = m_ownLoadSameDocument ? 0 : request.timeoutInterval;
    m_ownLoadNotStarted = false;
}

void WebKitWebView::cancelDeferredLoad()
{
    // Both members are zeroed, so a second call does nothing.
    if (m_deferredLoadSource)
        g_source_remove(std::exchange(m_deferredLoadSource, 0));
    if (m_deferredLoad)
        g_object_unref(std::exchange(m_deferredLoad, nullptr));
}

void WebKitWebView::loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl)
{
    flushQueuedEvaluations(); // they belong to the page that is shown
    loadMayReplaceDocument();
    cancelLoadTimeout();
    m_timedOut = false;
    // With no base URL, m_current ends up "about:blank" while WebKit gets a null base.
    auto url = baseUrl ? *baseUrl : *Url::parse("about:blank");
    m_pending = std::make_shared<const UrlRequest>(url);
    m_expectOwnLoad = true;
    m_ownLoadSameDocument = false;
    // HTML loads never start a time-out.
    m_ownLoadTimeout = 0;
    m_ownLoadNotStarted = false;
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
    // A load that has not started yet ends here without a failure.
    if (m_committed && !m_expectOwnLoad)
        m_loadPending = false;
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
    // A registered "UserAgent" default wins only when it is a string; otherwise the engine's own
    // agent is used. The settings are written only when the value differs from the current one.
    if (auto registered = m_defaults.registeredDefault("UserAgent"); registered && registered->is_string())
        agent = registered->get<std::string>();
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    const char* current = webkit_settings_get_user_agent(settings);
    if (!current || agent != current)
        webkit_settings_set_user_agent(settings, agent.c_str());
}

void WebKitWebView::startLoadTimeout(double seconds)
{
    // This form also rejects NaN: 0, a negative value and NaN all start no timer.
    if (!(seconds > 0))
        return;
    m_loadTimeoutSource = g_timeout_add(
        millisecondsFor(seconds),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebKitWebView*>(data);
            // The id is cleared before loadTimedOut runs, so cancelLoadTimeout does not remove a
            // source that is already running.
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
    // time-out. A stop after the question and before the load has started
    // ends it in WebKit without a word, so such a load is stopped when it
    // starts.
    m_timedOut = true;
    // m_timedOut is consumed in two places: the STARTED event stops a load that had not yet
    // started, and loadFailed turns the failure into kUrlErrorTimedOut.
    if (!m_ownLoadNotStarted)
        webkit_web_view_stop_loading(m_view);
}

// --- Load events --------------------------------------------------------------

void WebKitWebView::loadChanged(int loadEvent)
{
    // Keeps the view alive while delegate callbacks run, since they may drop the last outside
    // reference.
    auto protector = shared_from_this();
    switch (static_cast<WebKitLoadEvent>(loadEvent)) {
    case WEBKIT_LOAD_STARTED:
        // WebKit still shows the page's URL when the page started the load.
        loadMayReplaceDocument();
        m_loadFailed = false;
        // m_shown remembers the last committed request, so a failure before commit can restore it.
        m_shown = m_committed ? m_current : m_shown;
        m_committed = false;
        m_ownLoadNotStarted = false;
        if (m_timedOut)
            webkit_web_view_stop_loading(m_view);
        // An own load takes its pending request. A load the page started gets a request built from
        // WebKit's URI, with mainDocumentUrl set to the same URL.
        if (m_pending) {
            m_current = std::exchange(m_pending, nullptr);
        } else if (const char* uri = webkit_web_view_get_uri(m_view)) {
            if (auto url = Url::parse(webkit_internal::escapeForUrlParser(uri))) {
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
        // From this point documentUri reads WebKit's URI again.
        m_committed = true;
        m_loadPending = false;
        documentReplaced();
        bridgeDocumentCommitted();
        m_documentOrigin.reset();
        if (const char* uri = webkit_web_view_get_uri(m_view)) {
            // The origin needs neither the query nor the fragment.
            if (auto url = Url::parse(webkit_internal::escapeForUrlParser(std::string(uri, std::strcspn(uri, "?#")))))
                m_documentOrigin = originOf(*url);
        }
        if (auto delegate = this->delegate())
            delegate->webViewDidCommitLoad(*this);
        break;
    case WEBKIT_LOAD_FINISHED:
        cancelLoadTimeout();
        // A failed load skips the finish callback and resets the flag, so the delegate hears
        // either didFail or didFinish for a load, never both.
        if (std::exchange(m_loadFailed, false))
            break;
        if (auto delegate = this->delegate())
            delegate->webViewDidFinishLoad(*this);
        break;
    }
}

Error WebKitWebView::errorFor(const GError* error, bool timedOut) const
{
    // A time-out wins over any GError, so the cancellation caused by the time-out's stop reports
    // kUrlErrorTimedOut. GErrors that are not mapped keep their domain name and code.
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
    // Keeps the view alive through the delegate call.
    auto protector = shared_from_this();
    cancelLoadTimeout();
    m_ownLoadNotStarted = false;
    // Setting m_loadFailed makes the FINISHED event that follows skip webViewDidFinishLoad.
    m_loadFailed = true;
    m_loadPending = false; // the document shown stays
    if (!m_committed) {
        // The page that was shown stays: so does its request.
        m_current = m_shown;
        m_committed = true;
    }
    Error failure = errorFor(error, std::exchange(m_timedOut, false));
    if (auto delegate = this->delegate())
        delegate->didFailLoadWithError(*this, failure);
}

// --- Properties ---------------------------------------------------------------

bool WebKitWebView::hasPropertyImpl(WebViewProperty property) const
{
    // Only the two media flags are supported; any other property reads as nullopt.
    return property == WebViewProperty::AllowsInlineMediaPlayback
        || property == WebViewProperty::MediaPlaybackRequiresUserAction;
}

void WebKitWebView::setPropertyImpl(WebViewProperty property, const Value& value)
{
    // Booleans are used as they are, numbers count as true when not zero (0.5 gives true), and any
    // other value gives false.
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
