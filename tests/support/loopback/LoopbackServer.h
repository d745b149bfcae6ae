// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trellis::test {

// An HTTP server on 127.0.0.1 (a free port) inside the test process, on a
// thread and GLib main context of its own (libsoup). Routes are exact
// paths; a path without a route answers 404. Handlers run on the server's
// thread. The destructor stops the server and joins its thread, answering
// nothing more.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string query; // raw, without "?"
        std::string body;
        std::map<std::string, std::string> headers; // names lower-cased
    };
    struct Response {
        int status { 200 };
        std::string contentType { "application/json" };
        std::string body;
        std::string location; // a Location header
        double delaySeconds { 0 }; // the answer waits this long
    };
    using Handler = std::function<Response(const Request&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:<port>/"
    const std::string& baseUrl() const { return m_baseUrl; }
    // "ws://127.0.0.1:<port>/ws": a WebSocket endpoint that echoes each text
    // message. Each handshake it accepts is also a request (method
    // "WEBSOCKET", path "/ws"); each message it receives is kept.
    std::string webSocketUrl() const;
    std::vector<std::string> webSocketMessages() const;
    void route(const std::string& path, Handler handler);
    // Every request so far, in order.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::string m_baseUrl;
};

} // namespace trellis::test
