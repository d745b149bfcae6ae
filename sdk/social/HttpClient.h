// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace social {

// Bounds every request keeps to.
struct HttpLimits {
    double connectTimeoutSeconds { 10 };
    // The whole exchange, redirects included.
    double timeoutSeconds { 30 };
    std::size_t maxResponseBytes { 4 * 1024 * 1024 };
    int maxRedirects { 5 };
    // Plain http to 127.0.0.1, ::1 or localhost (tests' loopback servers).
    // Without it every request and every redirect must be https.
    bool allowLoopbackHttp { false };
};

struct HttpRequest {
    std::string method { "GET" }; // GET or POST
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // POST: application/x-www-form-urlencoded
    // Off: a redirect is the result (its status and `location`).
    bool followRedirects { true };
};

enum class HttpFailure {
    None,
    TimedOut,
    TooLarge,
    NotAllowed, // a URL or redirect outside https (and loopback http when allowed)
    TooManyRedirects,
    Network,
    Cancelled,
};

struct HttpResult {
    HttpFailure failure { HttpFailure::None };
    // Why it failed, for logs (never holds a header or a body).
    std::string message;
    long status { 0 };
    std::string body;
    std::string contentType;
    std::string finalUrl;
    std::string location; // a redirect's target, when not followed
};

// Blocking HTTP(S) requests with libsoup (platform::performHttpExchange), as
// user agent "Trellis", compressed answers accepted. Redirects are followed
// here, hop by hop, so each hop is checked against the same rule as the
// first URL (301, 302 and 303 turn into GET), and the Authorization and
// Cookie headers do not follow a redirect to another origin. Nothing is
// logged. Any thread; one client may serve several threads at once.
class HttpClient {
public:
    explicit HttpClient(HttpLimits limits);

    // `cancelled`, when given, is polled during the transfer and ends it.
    HttpResult perform(HttpRequest request, const std::atomic<bool>* cancelled = nullptr) const;

    // https, or http to a loopback host when the limits allow it.
    bool allows(const platform::Url& url) const;
    const HttpLimits& limits() const { return m_limits; }

    // "a=b&c=d" with each name and value escaped for a query component.
    static std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

private:
    HttpLimits m_limits;
};

} // namespace social
