// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One HTTP(S) request and its answer, the step our HTTP clients build on
// (they follow redirects themselves, each hop checked by their own rules).
struct HttpExchangeRequest {
    std::string method { "GET" };
    std::string url; // absolute http or https
    // Sent as given; one named like a header the exchange sets itself
    // (Content-Type, User-Agent) replaces it.
    std::vector<std::pair<std::string, std::string>> headers;
    // A POST's body, sent as application/x-www-form-urlencoded.
    std::string body;
    std::optional<std::string> userAgent; // none: no User-Agent header
};

struct HttpExchangeLimits {
    // The whole exchange: connecting, sending and reading the body.
    std::chrono::steady_clock::time_point deadline;
    // Until the connection is made (name lookup and TLS handshake included);
    // none: only the deadline.
    std::optional<std::chrono::steady_clock::duration> connectTimeout;
    std::size_t maxBytes { 0 };
    // When given, polled during the exchange; raising it ends the exchange.
    const std::atomic<bool>* cancelled { nullptr };
};

enum class HttpExchangeFailure {
    None,
    TimedOut, // the deadline or the connect time passed
    TooLarge, // the body would exceed maxBytes (never buffered beyond it)
    Cancelled, // the caller's flag was raised
    UnsupportedScheme,
    Failed, // anything else (name lookup, TLS, a refused connection, ...)
};

struct HttpExchangeResult {
    HttpExchangeFailure failure { HttpExchangeFailure::None };
    // Why it failed, for logs: the network library's own words for a
    // failure of the name lookup, the TLS handshake or the connection
    // (never a header or a body).
    std::string message;
    long status { 0 };
    std::string body;
    std::string contentType; // the Content-Type header as sent
    // A redirect's target (a 3xx answer with a Location header), resolved
    // against the request's URL; empty otherwise.
    std::string location;
};

// Performs the exchange with libsoup (TLS through GIO, certificates checked
// against the system's), accepting compressed answers. Redirects are not
// followed: a redirect is the answer. Blocks the calling thread; any thread,
// any number at once.
HttpExchangeResult performHttpExchange(const HttpExchangeRequest& request, const HttpExchangeLimits& limits);

} // namespace platform
