// SPDX-License-Identifier: MIT
#include "LoopbackServer.h"

#include <algorithm>
#include <future>
#include <libsoup/soup.h>
#include <stdexcept>

namespace trellis::test {

// Shared through a shared_ptr by the LoopbackServer and its thread's lambda, so it lives until
// both are done with it. The mutex guards routes, requests and webSocketMessages, which the test
// thread reads, and the handoff of context and loop. webSockets is used only on the server thread,
// so it goes without the lock.
struct LoopbackServer::State {
    mutable std::mutex mutex;
    std::map<std::string, Handler> routes;
    std::vector<Request> requests;
    std::vector<std::string> webSocketMessages;
    std::vector<SoupWebsocketConnection*> webSockets; // server thread only
    GMainContext* context { nullptr };
    GMainLoop* loop { nullptr };
};

namespace {

// Fires once for a delayed answer. Unpausing lets libsoup send the response that onRequest already
// set. G_SOURCE_REMOVE ends the source, and the source then drops its reference to the message
// through g_object_unref.
gboolean resume(gpointer data)
{
    soup_server_message_unpause(static_cast<SoupServerMessage*>(data));
    return G_SOURCE_REMOVE;
}

// Lower-cases names so a test can look up "content-type" whatever case the client sent. A repeated
// header name keeps only the last value, because the map assignment overwrites.
void collectHeader(const char* name, const char* value, gpointer data)
{
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
}

// Registered with a null path, so it runs on the server thread for every HTTP request. The request
// is recorded before the handler runs. The handler is copied out under the lock and called without
// it, so it may call route() or requests() without blocking on the non-recursive mutex.
void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
{
    auto* state = static_cast<LoopbackServer::State*>(data);
    LoopbackServer::Request request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(message)))
        request.query = query;
    // A missing body leaves request.body empty. A zero-length GBytes may give a null data pointer,
    // hence the fallback to "".
    if (GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message))) {
        gsize size = 0;
        const auto* body = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        request.body.assign(body ? body : "", size);
        g_bytes_unref(bytes);
    }
    soup_message_headers_foreach(soup_server_message_get_request_headers(message), collectHeader, &request.headers);

    LoopbackServer::Handler handler;
    {
        std::lock_guard lock(state->mutex);
        state->requests.push_back(request);
        // Exact match on the path alone: "/a" and "/a/" are different routes, and the query never
        // takes part.
        auto it = state->routes.find(request.path);
        if (it != state->routes.end())
            handler = it->second;
    }
    LoopbackServer::Response response;
    if (handler) {
        response = handler(request);
    } else {
        response.status = 404;
        response.body = "{\"error\":{\"message\":\"no such path\",\"code\":803}}";
    }
    // A null reason phrase lets libsoup use the standard phrase for the status.
    soup_server_message_set_status(message, response.status, nullptr);
    if (!response.location.empty())
        soup_message_headers_replace(
            soup_server_message_get_response_headers(message), "Location", response.location.c_str());
    // SOUP_MEMORY_COPY copies the body, so the answer can still go out after response is destroyed
    // at the end of this function, even when it is delayed.
    soup_server_message_set_response(
        message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(), response.body.size());
    // The response is complete before the pause, so resume only has to unpause. For example, 0.25
    // s gives a 250 ms timeout. Anything under 1 ms truncates to 0 and resumes on a later loop
    // iteration.
    if (response.delaySeconds > 0) {
        soup_server_message_pause(message);
        GSource* source = g_timeout_source_new(static_cast<guint>(response.delaySeconds * 1000));
        // The source holds the message; a source still waiting when the
        // server stops goes with its context.
        g_source_set_callback(source, resume, g_object_ref(message), g_object_unref);
        // Attached to the server's own context, not the default one, so the timer fires on the
        // server thread that drives this message.
        g_source_attach(source, state->context);
        g_source_unref(source);
    }
}

// Every message is recorded as raw bytes, but only text messages are echoed back; binary ones are
// not.
void onWebSocketMessage(SoupWebsocketConnection* connection, gint type, GBytes* message, gpointer data)
{
    auto* state = static_cast<LoopbackServer::State*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::string text(bytes ? bytes : "", size);
    {
        std::lock_guard lock(state->mutex);
        state->webSocketMessages.push_back(text);
    }
    if (type == SOUP_WEBSOCKET_DATA_TEXT)
        soup_websocket_connection_send_text(connection, text.c_str());
}

// The handshake counts as a request with method "WEBSOCKET" and no query or body. The extra
// reference keeps the connection after this callback returns; the thread's cleanup drops it.
void onWebSocket(
    SoupServer*, SoupServerMessage* message, const char* path, SoupWebsocketConnection* connection, gpointer data)
{
    auto* state = static_cast<LoopbackServer::State*>(data);
    LoopbackServer::Request request;
    request.method = "WEBSOCKET";
    request.path = path;
    soup_message_headers_foreach(soup_server_message_get_request_headers(message), collectHeader, &request.headers);
    {
        std::lock_guard lock(state->mutex);
        state->requests.push_back(std::move(request));
    }
    state->webSockets.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
    g_signal_connect(connection, "message", G_CALLBACK(onWebSocketMessage), state);
}

} // namespace

// Blocks until the server thread reports either its base URL or an empty string when it could not
// listen. On failure the thread has already finished, so joining it does not wait.
LoopbackServer::LoopbackServer()
    : m_state(std::make_shared<State>())
{
    std::promise<std::string> started;
    auto ready = started.get_future();
    // started is captured by reference. The constructor does not return before ready.get(), and
    // the thread does not touch started after set_value.
    m_thread = std::thread([state = m_state, &started] {
        GMainContext* context = g_main_context_new();
        // Made the thread default so the server created next attaches its sockets and sources to
        // this context. It then runs apart from the test's own main loop.
        g_main_context_push_thread_default(context);
        SoupServer* server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, onRequest, state.get(), nullptr);
        soup_server_add_websocket_handler(server, "/ws", nullptr, nullptr, onWebSocket, state.get(), nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            started.set_value(std::string());
            g_clear_error(&error);
        } else {
            GSList* uris = soup_server_get_uris(server);
            // The port is read back from the first URI the server reports; no URI would give port
            // 0.
            int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            {
                std::lock_guard lock(state->mutex);
                state->context = context;
                state->loop = loop;
            }
            // The URL is published only after context and loop are stored. The destructor can only
            // run after the constructor has returned, so it finds both set.
            started.set_value("http://127.0.0.1:" + std::to_string(port) + "/");
            // Runs until the destructor's quit; every handler and delayed answer runs inside this
            // call.
            g_main_loop_run(loop);
            g_main_loop_unref(loop);
        }
        // Runs after a failed listen as well, where webSockets is still empty. Disconnecting first
        // stops onWebSocketMessage from being called after the references go.
        for (SoupWebsocketConnection* connection : state->webSockets) {
            g_signal_handlers_disconnect_by_data(connection, state.get());
            g_object_unref(connection);
        }
        state->webSockets.clear();
        soup_server_disconnect(server);
        g_object_unref(server);
        // Delayed answers still waiting hold their messages: let them go.
        while (g_main_context_iteration(context, FALSE)) { }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    m_baseUrl = ready.get();
    if (m_baseUrl.empty()) {
        m_thread.join();
        throw std::runtime_error("the loopback server could not listen");
    }
}

// Quitting goes through g_main_context_invoke, so g_main_loop_quit runs on the server thread. The
// join then waits for the whole cleanup in the thread lambda.
LoopbackServer::~LoopbackServer()
{
    GMainLoop* loop = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        loop = m_state->loop;
    }
    g_main_context_invoke(
        m_state->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    m_thread.join();
}

std::string LoopbackServer::webSocketUrl() const
{
    return "ws" + m_baseUrl.substr(4) + "ws";
}

std::vector<std::string> LoopbackServer::webSocketMessages() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->webSocketMessages;
}

void LoopbackServer::route(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes[path] = std::move(handler);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Filters a snapshot taken under the lock, so requests that arrive meanwhile are not included, and
// the order stays that of arrival.
std::vector<LoopbackServer::Request> LoopbackServer::requestsTo(const std::string& path) const
{
    std::vector<Request> found;
    for (auto& request : requests()) {
        if (request.path == path)
            found.push_back(std::move(request));
    }
    return found;
}

} // namespace trellis::test
