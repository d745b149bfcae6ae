// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/WebKitEngine.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/webkitgtk/SoupHeaders.h"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <mutex>
#include <webkit2/webkit2.h>

namespace platform {

namespace {

// Largest request body a custom-scheme request may carry (a command batch
// travels in a header; bodies are not expected). A request with a larger
// body fails: a handler never sees a body cut short.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Collects one load of the URL loading system on loading threads and, once it
// has ended, answers WebKit's scheme request on the main thread. The answer
// goes below the main loop's tasks (and the evaluations they ask for), so
// the work a bridge request asked for reaches the page before the request's
// answer does.
class SchemeRequestClient final : public UrlProtocolClient {
public:
    // Takes a reference of its own on WebKit's request, so the request stays alive for as long as
    // loading threads hold this client; the destructor hands that reference back.
    explicit SchemeRequestClient(WebKitURISchemeRequest* request)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))
    {
    }
    // The idle source gets m_request as its data and no destroy notify, so the unref happens once,
    // when the main loop runs it. finish holds a separate reference inside the Answer, so this
    // unref never frees the request before deliver has answered it.
    ~SchemeRequestClient() override
    {
        // The last reference may drop on a loading thread: unref on the main
        // thread, where WebKit's objects live.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                g_object_unref(data);
                return G_SOURCE_REMOVE;
            },
            m_request, nullptr);
    }

    // Keeps only the latest head, so a second response replaces the first. The lock is needed
    // because loading threads call these methods while finish may run on another thread.
    void didReceiveResponse(const UrlResponse& response, CacheStoragePolicy) override
    {
        std::lock_guard lock(m_mutex);
        m_response = response;
    }
    // Each chunk is appended under the same mutex. The whole body stays buffered in memory until
    // finish moves it into the Answer; nothing is streamed to WebKit early.
    void didLoadData(const std::string& data) override
    {
        std::lock_guard lock(m_mutex);
        m_data += data;
    }
    // Both ways a load can end go through finish. A finished load passes no error, so deliver
    // decides from whether a response head arrived.
    void didFinishLoading() override { finish(std::nullopt); }
    void didFailWithError(const Error& error) override { finish(error); }

private:
    // A self-contained snapshot handed to the main thread. It owns its own reference on the
    // request, so delivering it does not depend on the client still existing.
    struct Answer {
        WebKitURISchemeRequest* request;
        std::optional<UrlResponse> response;
        std::string data;
        std::optional<Error> error;
    };

    // Only the first end counts: m_finished flips once, and any later call drops its fresh
    // reference and Answer, so WebKit gets exactly one answer. The Answer is built before the
    // lock, and the response and data are moved into it under the lock, so a late didLoadData
    // cannot race with the move.
    void finish(std::optional<Error> error)
    {
        auto* answer
            = new Answer { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(m_request)), std::nullopt, {}, std::move(error) };
        {
            std::lock_guard lock(m_mutex);
            if (std::exchange(m_finished, true)) {
                g_object_unref(answer->request);
                delete answer;
                return;
            }
            answer->response = std::move(m_response);
            answer->data = std::move(m_data);
        }
        // G_PRIORITY_DEFAULT_IDLE (200) sorts after G_PRIORITY_DEFAULT (0). The ordering described
        // above rests on this priority being lower than that of the main loop's tasks.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                // The unique_ptr frees the Answer even when deliver throws inside guardCallback.
                // The unref comes after, so the request stays alive through the finish calls.
                std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
                guardCallback("WebKitEngine scheme answer", [&] { deliver(*answer); });
                g_object_unref(answer->request);
                return G_SOURCE_REMOVE;
            },
            answer, nullptr);
    }

    // An error, or an end with no response head, fails the request in the "TrellisUrlLoading"
    // domain. For example, a load that finishes without any didReceiveResponse gives code -1 and
    // "The load failed.". Otherwise a response is built from the status, the headers and the
    // buffered body.
    static void deliver(const Answer& answer)
    {
        if (answer.error || !answer.response) {
            std::string message = answer.error ? answer.error->localizedDescription : "The load failed.";
            GError* error = g_error_new_literal(g_quark_from_static_string("TrellisUrlLoading"),
                answer.error ? static_cast<int>(answer.error->code) : -1, message.c_str());
            webkit_uri_scheme_request_finish_error(answer.request, error);
            g_error_free(error);
            return;
        }
        const UrlResponse& head = *answer.response;
        // g_bytes_new copies the buffer, so the stream does not point into the Answer, which is
        // freed right after deliver returns.
        GBytes* bytes = g_bytes_new(answer.data.data(), answer.data.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // The length is the exact byte count. An empty body gives a stream of length 0, which is
        // still a complete answer.
        WebKitURISchemeResponse* response
            = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.data.size()));
        // No reason phrase is given, only the numeric status.
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(head.statusCode), nullptr);
        // Falls back to text/plain when the loader set no Content-Type.
        std::string contentType = head.header("Content-Type").value_or("text/plain");
        webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // The loader's fields are copied first, so the four fixed fields below override any loader
        // field with the same name.
        for (const auto& [name, value] : head.headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        // Bridge answers must never come from a cache, and a page of any
        // origin (file: pages included) reads them.
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
        soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "*");
        soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(answer.request, response);
        // These unrefs drop only this function's own references to the response, the stream and
        // the bytes.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // The client owns this reference. m_mutex guards m_response, m_data and m_finished, which
    // loading-thread callbacks and finish all touch.
    WebKitURISchemeRequest* m_request;
    std::mutex m_mutex;
    std::optional<UrlResponse> m_response;
    std::string m_data;
    bool m_finished { false };
};

// Every early refusal in handleSchemeRequest, and the exception path, ends the request here with
// code -1 in the same domain as deliver's errors.
void failRequest(WebKitURISchemeRequest* request, const std::string& message)
{
    GError* error = g_error_new_literal(g_quark_from_static_string("TrellisUrlLoading"), -1, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// data is the engine pointer registered in context(), so the engine must outlive every request of
// its context.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data)
{
    guardCallback("WebKitEngine scheme request", [&] {
        try {
            static_cast<WebKitEngine*>(data)->handleSchemeRequest(request);
        } catch (...) {
            // WebKit waits for an answer to every scheme request.
            failRequest(request, "The request could not be handled.");
            // The exception is rethrown after the request is answered, so guardCallback still sees
            // and reports it.
            throw;
        }
    });
}

} // namespace

namespace {

// With data and cache both empty, the context uses WebKit's defaults. The localStorage and
// indexedDB folders take effect only when data or cache is set.
WebKitWebContext* newContextWithFolders(const WebsiteDataFolders& folders)
{
    if (folders.data.empty() && folders.cache.empty())
        return webkit_web_context_new();
    // An empty path becomes null, which leaves that property at WebKit's default. The returned
    // pointers point into `folders`, which outlives the call.
    auto text = [](const std::filesystem::path& folder) { return folder.empty() ? nullptr : folder.c_str(); };
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", text(folders.data),
        "base-cache-directory", text(folders.cache), "local-storage-directory", text(folders.localStorage),
        "indexeddb-directory", text(folders.indexedDB), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // Drops only this function's reference to the manager once the context has been made from it.
    g_object_unref(manager);
    return context;
}

// A context whose website data manager keeps everything in the given folders.
// Cookies: every cookie is accepted (third-party ones too, as an embedded
// app's own pages expect), and kept across runs in the data folder.
// Caches: WebKitGTK sizes its memory and disk caches from a cache model,
// not from capacities; a document browser's model is the one for an app
// that shows a few pages of its own.
WebKitWebContext* newContext(const WebsiteDataFolders& folders)
{
    // The cache model and the cookie policy apply to every context; persistent cookie storage
    // applies only when a data folder is set.
    WebKitWebContext* context = newContextWithFolders(folders);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    if (!folders.data.empty()) {
        const auto file = folders.data / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return context;
}

// Runs the main context until `done` (watchdog: 10 s).
void waitFor(const bool& done)
{
    // expired lives on this stack frame. When done flips first, the watchdog is removed before
    // returning, so the timeout never writes to a dead variable. After it fires, the source has
    // already removed itself, which is why it is not removed again.
    bool expired = false;
    const guint watchdog = g_timeout_add(
        10000,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(watchdog);
}

} // namespace

// Does no WebKit work. The context is made lazily, so setWebStorageFolder can still change the
// folders until the first view is made or context() is called.
WebKitEngine::WebKitEngine(
    const UserDefaults& defaults, Log& log, UrlLoadingSystem* urlLoading, const WebsiteDataFolders& dataFolders)
    : m_defaults(defaults)
    , m_log(log)
    , m_urlLoading(urlLoading)
    , m_dataFolders(dataFolders)
{
}

// m_context is null when no view was ever made, so nothing is released then.
WebKitEngine::~WebKitEngine()
{
    if (m_context)
        g_object_unref(m_context);
}

// The first call makes the context and registers both schemes with `this` as the handler data,
// marking each one secure and CORS-enabled. Later calls return the same context.
WebKitWebContext* WebKitEngine::context()
{
    if (m_context)
        return m_context;
    m_context = newContext(m_dataFolders);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    for (const char* scheme : { kBridgeScheme, kAssetsLibraryScheme }) {
        webkit_web_context_register_uri_scheme(m_context, scheme, onSchemeRequest, this, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    return m_context;
}

// For example, a folder "/x/store" gives localStorage "/x/store" and indexedDB
// "/x/store/IndexedDB".
void WebKitEngine::setWebStorageFolder(const std::filesystem::path& folder)
{
    if (m_context) {
        m_log.format(
            "WebKitEngine: web storage stays where it is: the engine already runs ({} ignored)", folder.string());
        return;
    }
    m_dataFolders.localStorage = folder;
    m_dataFolders.indexedDB = folder / "IndexedDB";
}

// The Answer lives on the heap and is shared through a heap-allocated shared_ptr copy handed to
// the callback. If the watchdog expires and this method returns, a late callback still writes into
// a live Answer and then frees its copy.
std::vector<Cookie> WebKitCookieStorage::cookies()
{
    struct Answer {
        bool done { false };
        std::vector<Cookie> cookies;
    };
    auto answer = std::make_shared<Answer>();
    WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(m_context());
    webkit_cookie_manager_get_all_cookies(
        manager, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
            // No GError is asked for. On a failure the list is null, the loop does not run, and
            // the caller gets an empty vector.
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            for (GList* item = list; item; item = item->next) {
                auto* soup = static_cast<SoupCookie*>(item->data);
                Cookie cookie;
                // Missing fields become empty strings, and a missing path becomes "/". A cookie
                // without an expiry date counts as session-only.
                cookie.name = soup_cookie_get_name(soup) ? soup_cookie_get_name(soup) : "";
                cookie.value = soup_cookie_get_value(soup) ? soup_cookie_get_value(soup) : "";
                cookie.domain = soup_cookie_get_domain(soup) ? soup_cookie_get_domain(soup) : "";
                cookie.path = soup_cookie_get_path(soup) ? soup_cookie_get_path(soup) : "/";
                cookie.sessionOnly = soup_cookie_get_expires(soup) == nullptr;
                (*answer)->cookies.push_back(std::move(cookie));
            }
            // Frees the list and every SoupCookie in it once their fields have been copied.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*answer)->done = true;
        },
        new std::shared_ptr<Answer>(answer));
    // After a time-out this returns whatever the callback has filled in so far, which is an empty
    // vector if it has not run.
    waitFor(answer->done);
    return answer->cookies;
}

// Follows the same shared-flag pattern as cookies(). The cookie is identified by its name, value,
// domain and path, with max-age -1, and any error from the deletion is ignored.
void WebKitCookieStorage::deleteCookie(const Cookie& cookie)
{
    auto done = std::make_shared<bool>(false);
    SoupCookie* soup
        = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1);
    webkit_cookie_manager_delete_cookie(
        webkit_web_context_get_cookie_manager(m_context()), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> done(static_cast<std::shared_ptr<bool>*>(data));
            webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            **done = true;
        },
        new std::shared_ptr<bool>(done));
    soup_cookie_free(soup);
    waitFor(*done);
}

// Reads the default agent from a throwaway settings object. An empty string counts as no agent.
std::optional<std::string> WebKitEngine::engineUserAgent()
{
    WebKitSettings* settings = webkit_settings_new();
    const char* agent = webkit_settings_get_user_agent(settings);
    std::optional<std::string> answer;
    if (agent && *agent)
        answer = agent;
    g_object_unref(settings);
    return answer;
}

std::shared_ptr<WebView> WebKitEngine::createWebView(Rect frame)
{
    return createWebKitWebView(frame);
}

// Calls context() first, so the first view creates the context. Each view gets the bridge scheme
// and the console flag as they are now, so a later setWritesPageConsole does not change existing
// views. The counter only ever grows.
std::shared_ptr<WebKitWebView> WebKitEngine::createWebKitWebView(Rect frame)
{
    auto view = WebKitWebView::create(context(), m_defaults, m_log, frame);
    view->setBridgeScheme(kBridgeScheme);
    view->setWritesPageConsole(m_pageConsole);
    ++m_webViewsMade;
    return view;
}

// The checks run in this order: readable URL, a loading system, the bridge gate, then body size.
// Only after all of them is the request dispatched.
void WebKitEngine::handleSchemeRequest(WebKitURISchemeRequest* schemeRequest)
{
    const char* uri = webkit_uri_scheme_request_get_uri(schemeRequest);
    auto url = Url::parse(uri ? uri : "");
    if (!url) {
        m_log.format("WebKitEngine: request for an unreadable URL refused: {}", uri ? uri : "");
        failRequest(schemeRequest, "Unreadable URL");
        return;
    }
    if (!m_urlLoading) {
        failRequest(schemeRequest, "No URL loading system");
        return;
    }
    UrlRequest request(*url);
    if (const char* method = webkit_uri_scheme_request_get_http_method(schemeRequest))
        request.httpMethod = method;
    copySoupHeaders(webkit_uri_scheme_request_get_http_headers(schemeRequest), request.headers);
    auto* view = WebKitWebView::fromWebKitView(webkit_uri_scheme_request_get_web_view(schemeRequest));
    if (view)
        request.sender = view->takeSchemeRequestSender(request);
    if (url->scheme() == kBridgeScheme && !(view && view->servesBridge())) {
        // Only the app's own main web view has a bridge.
        m_log.write("WebKitEngine: bridge request of a web view that does not serve the bridge refused");
        failRequest(schemeRequest, "The web view does not serve the bridge");
        return;
    }
    // The size check comes before each 4096-byte read. A body of exactly 1048576 bytes ends on a
    // read of 0 and is accepted; one of 1048577 bytes reaches 1048577 after its last read, so the
    // loop stops and the request is refused.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(schemeRequest)) {
        char buffer[4096];
        gssize count;
        while (request.body.size() <= kMaxBodyBytes
            && (count = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            request.body.append(buffer, static_cast<std::size_t>(count));
        g_object_unref(body);
        if (request.body.size() > kMaxBodyBytes) {
            m_log.format("WebKitEngine: request to {} refused: its body is larger than {} bytes",
                url->absoluteString(), kMaxBodyBytes);
            failRequest(schemeRequest, fmt::format("The request body is larger than {} bytes", kMaxBodyBytes));
            return;
        }
    }
    // The loading system holds the client through the shared_ptr, so the client's destructor runs
    // wherever its last reference drops.
    auto client = std::make_shared<SchemeRequestClient>(schemeRequest);
    // The bridge's handler answers at once, without blocking: no trip to a
    // loading thread and back.
    if (url->scheme() == kBridgeScheme)
        m_urlLoading->loadOnCallingThread(std::move(request), std::move(client));
    else
        m_urlLoading->load(std::move(request), std::move(client));
}

} // namespace platform
