// SPDX-License-Identifier: MIT
#include "platform/net/HttpDownloader.h"
#include "platform/net/HttpExchange.h"

#include <fmt/format.h>

namespace platform {

namespace {

// Caps the redirects followed: the count is checked only when an answer asks for another hop, so
// at most 10 are followed and the 11th request that is itself redirected fails.
constexpr int kMaxRedirects = 10;

DownloadResult failure(long code, std::string description)
{
    return { std::nullopt, Error { kDownloadErrorDomain, code, std::move(description) } };
}

// Exact comparison; callers pass the scheme already lowercased, so "HTTPS" is accepted too.
bool isWebScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

SoupHttpDownloader::SoupHttpDownloader(DownloadLimits limits)
    : m_limits(limits)
{
}

DownloadResult SoupHttpDownloader::download(const Url& url)
{
    if (!isWebScheme(url.schemeLowercased()))
        return failure(kDownloadErrorUnsupportedScheme, fmt::format("unsupported scheme \"{}\"", url.scheme()));

    HttpExchangeRequest request;
    request.url = url.absoluteString();
    HttpExchangeLimits limits;
    // Computed once, before the loop: every hop shares this one deadline, so a 30-second limit
    // covers all the redirects together, not each of them.
    limits.deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(m_limits.timeoutSeconds));
    limits.maxBytes = m_limits.maxBytes;
    // Redirects are followed here, each within the one time limit, and stay
    // on http(s): a redirect to "file:" or any other scheme fails.
    for (int redirects = 0;; ++redirects) {
        // Each hop sends a plain GET with no cancel flag; only the URL changes between hops.
        auto answer = performHttpExchange(request, limits);
        switch (answer.failure) {
        // Success only means an answer arrived; its status and Location are judged below the
        // switch.
        case HttpExchangeFailure::None:
            break;
        case HttpExchangeFailure::TooLarge:
            return failure(kDownloadErrorTooLarge, fmt::format("larger than {} bytes", m_limits.maxBytes));
        case HttpExchangeFailure::TimedOut:
            return failure(kDownloadErrorTimedOut, fmt::format("timed out after {} s", m_limits.timeoutSeconds));
        case HttpExchangeFailure::UnsupportedScheme:
            return failure(kDownloadErrorUnsupportedScheme, "redirected to an unsupported scheme");
        case HttpExchangeFailure::Cancelled:
        case HttpExchangeFailure::Failed:
            return failure(kDownloadErrorFailed, answer.message);
        }
        // The location comes back already resolved against the request's URL, so it is parsed on
        // its own here just to check its scheme.
        if (!answer.location.empty()) {
            auto next = Url::parse(answer.location);
            if (!next || !isWebScheme(next->schemeLowercased()))
                return failure(kDownloadErrorUnsupportedScheme, "redirected to an unsupported scheme");
            // With redirects counting the hops already followed, this fails on the 11th redirect.
            if (redirects == kMaxRedirects)
                return failure(kDownloadErrorFailed, fmt::format("more than {} redirects", kMaxRedirects));
            request.url = answer.location;
            continue;
        }
        // A redirect not followed (no Location, or none that reads as a URL)
        // did not give what was asked for: its own page is no answer.
        if (answer.status >= 300 && answer.status < 400)
            return failure(kDownloadErrorHttpStatus, fmt::format("HTTP status {}, a redirect without a usable Location", answer.status));
        // Any other status (1xx, 2xx) counts as success and its body is returned.
        if (answer.status >= 400)
            return failure(kDownloadErrorHttpStatus, fmt::format("HTTP status {}", answer.status));
        return { std::move(answer.body), std::nullopt };
    }
}

} // namespace platform
