// SPDX-License-Identifier: MIT
#include "HttpClient.h"
#include "platform/foundation/AsciiText.h"
#include "platform/net/HttpExchange.h"

#include <algorithm>
#include <chrono>

namespace social {

namespace {

// Only these exact spellings count, with both the bare and the bracketed IPv6 form accepted; the
// comparison is case-sensitive, so "LocalHost" is not loopback.
bool isLoopbackHost(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

// Scheme and host are compared case-insensitively, with a missing host treated as empty; ports are
// compared exactly as the parser returns them.
bool sameOrigin(const platform::Url& a, const platform::Url& b)
{
    return a.schemeLowercased() == b.schemeLowercased()
        && platform::asciiLowercase(a.host().value_or("")) == platform::asciiLowercase(b.host().value_or(""))
        && a.port() == b.port();
}

// Header names are compared case-insensitively, so "COOKIE" and "Authorization" are both stripped
// on a cross-origin hop.
bool isCredential(const std::string& header)
{
    const auto name = platform::asciiLowercase(header);
    return name == "authorization" || name == "cookie";
}

} // namespace

HttpClient::HttpClient(HttpLimits limits)
    : m_limits(limits)
{
}

// A URL without a host, or with an empty one, is refused whatever its scheme; plain http needs
// both the limit flag and a loopback host.
bool HttpClient::allows(const platform::Url& url) const
{
    const auto scheme = url.schemeLowercased();
    if (!url.host() || url.host()->empty())
        return false;
    if (scheme == "https")
        return true;
    return scheme == "http" && m_limits.allowLoopbackHttp && isLoopbackHost(*url.host());
}

// Fields are joined in the given order with duplicates kept; an empty list gives "".
std::string HttpClient::formEncode(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty())
            text += '&';
        text += platform::percentEscapeQueryComponent(name) + '=' + platform::percentEscapeQueryComponent(value);
    }
    return text;
}

HttpResult HttpClient::perform(HttpRequest request, const std::atomic<bool>* cancelled) const
{
    HttpResult result;
    // A single deadline covers every hop: with timeoutSeconds 30, three slow redirects share those
    // 30 s rather than getting 30 s each.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long long>(m_limits.timeoutSeconds * 1000));
    // Each pass is one hop; the URL is parsed and checked again so that a redirect to plain http
    // or a non-loopback host ends as NotAllowed.
    for (int hop = 0;; ++hop) {
        auto url = platform::Url::parse(request.url);
        if (!url || !allows(*url)) {
            result.failure = HttpFailure::NotAllowed;
            result.message = "the address is not an allowed https address";
            return result;
        }
        // Hops count from 0, so maxRedirects 5 allows the first request plus five redirects, and
        // the target of a sixth is refused here; the allow check runs first, so a disallowed sixth
        // target reports NotAllowed instead.
        if (hop > m_limits.maxRedirects) {
            result.failure = HttpFailure::TooManyRedirects;
            result.message = "too many redirects";
            return result;
        }
        // This is also checked between hops, since a redirect can land exactly at the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            result.failure = HttpFailure::TimedOut;
            result.message = "the request timed out";
            return result;
        }

        platform::HttpExchangeLimits limits;
        limits.deadline = deadline;
        limits.connectTimeout = std::chrono::milliseconds(static_cast<long long>(m_limits.connectTimeoutSeconds * 1000));
        limits.maxBytes = m_limits.maxResponseBytes;
        limits.cancelled = cancelled;
        auto answer = platform::performHttpExchange(
            { request.method, request.url, request.headers, request.body, "Trellis" }, limits);
        switch (answer.failure) {
        case platform::HttpExchangeFailure::None:
            break;
        case platform::HttpExchangeFailure::TooLarge:
            result.failure = HttpFailure::TooLarge;
            result.message = "the answer is larger than allowed";
            return result;
        case platform::HttpExchangeFailure::TimedOut:
            result.failure = HttpFailure::TimedOut;
            result.message = "the request timed out";
            return result;
        case platform::HttpExchangeFailure::Cancelled:
            result.failure = HttpFailure::Cancelled;
            result.message = "the request was cancelled";
            return result;
        case platform::HttpExchangeFailure::UnsupportedScheme:
            result.failure = HttpFailure::NotAllowed;
            result.message = "the address is not an allowed https address";
            return result;
        case platform::HttpExchangeFailure::Failed:
            // The name lookup, the TLS handshake or the connection failed.
            result.failure = HttpFailure::Network;
            result.message = std::move(answer.message);
            return result;
        }

        // When redirects are not followed, the redirect is the answer: its status and target are
        // returned, and the body stays empty.
        if (!answer.location.empty() && !request.followRedirects) {
            result.status = answer.status;
            result.location = std::move(answer.location);
            result.finalUrl = request.url;
            return result;
        }
        if (!answer.location.empty()) {
            // The token travels in a header: it never follows a redirect to
            // another origin.
            auto next = platform::Url::parse(answer.location);
            // If the target cannot be parsed, the headers are left alone, but the next pass parses
            // the same text and ends as NotAllowed, so nothing is sent.
            if (next && !sameOrigin(*url, *next))
                std::erase_if(request.headers, [](const auto& header) { return isCredential(header.first); });
            request.url = std::move(answer.location);
            // 301, 302 and 303 become GET without a body; 307 and 308 keep the method and body,
            // and headers such as the content type stay in both cases.
            if (answer.status == 301 || answer.status == 302 || answer.status == 303) {
                request.method = "GET";
                request.body.clear();
            }
            continue;
        }
        // Every non-redirect answer, 4xx and 5xx included, ends with failure None; the caller
        // judges `status`.
        result.status = answer.status;
        result.body = std::move(answer.body);
        result.contentType = std::move(answer.contentType);
        result.finalUrl = request.url;
        return result;
    }
}

} // namespace social
