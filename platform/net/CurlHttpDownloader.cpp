// SPDX-License-Identifier: MIT
#include "platform/net/HttpDownloader.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// The write callback's state: the bytes received so far and the cap they may not pass.
struct Body {
    std::string data;
    std::size_t maxBytes { 0 };
    bool tooLarge { false };
};

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* context)
{
    auto& body = *static_cast<Body*>(context);
    const std::size_t length = size * count;
    // Reaching the cap exactly is allowed: with maxBytes 1000 and 900 received, a chunk of 100
    // passes and a chunk of 101 does not.
    if (body.data.size() + length > body.maxBytes) {
        body.tooLarge = true;
        return 0; // ends the transfer
    }
    body.data.append(bytes, length);
    return length;
}

void initializeCurlOnce()
{
    // curl_global_init is not thread-safe, so concurrent constructors run it exactly once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DownloadResult failure(long code, std::string description)
{
    return { std::nullopt, Error { kDownloadErrorDomain, code, std::move(description) } };
}

} // namespace

CurlHttpDownloader::CurlHttpDownloader(DownloadLimits limits)
    : m_limits(limits)
{
    initializeCurlOnce();
}

DownloadResult CurlHttpDownloader::download(const Url& url)
{
    const auto scheme = url.schemeLowercased();
    if (scheme != "http" && scheme != "https")
        return failure(kDownloadErrorUnsupportedScheme, fmt::format("unsupported scheme \"{}\"", url.scheme()));

    // The handle is cleaned up on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return failure(kDownloadErrorFailed, "the download could not be set up");
    Body body;
    body.maxBytes = m_limits.maxBytes;
    // Filled by libcurl with a detail message on failure; it must stay alive through
    // curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.absoluteString().c_str());
    // The first request and every redirect stay on http(s): a redirect to
    // "file:" or any other scheme fails.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Milliseconds, truncated: 2.5 s becomes 2500.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.timeoutSeconds * 1000));
    // Keeps libcurl from using signals for its timeouts, which matters when downloads run on
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Rejects a response whose announced size is already over the cap, before the body is read.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // An empty string offers every encoding libcurl supports and decodes the body, so collect
    // counts decoded bytes against the cap.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");

    const CURLcode code = curl_easy_perform(handle);
    // Checked first: collect's refusal ends the transfer with a write error, which would otherwise
    // fall into the generic failure.
    if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return failure(kDownloadErrorTooLarge, fmt::format("larger than {} bytes", m_limits.maxBytes));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return failure(kDownloadErrorTimedOut, fmt::format("timed out after {} s", m_limits.timeoutSeconds));
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return failure(kDownloadErrorUnsupportedScheme, "redirected to an unsupported scheme");
    if (code != CURLE_OK)
        return failure(kDownloadErrorFailed, errorText[0] ? errorText : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are already followed, so this is the final response's status; only 400 and above
    // fail.
    if (status >= 400)
        return failure(kDownloadErrorHttpStatus, fmt::format("HTTP status {}", status));
    return { std::move(body.data), std::nullopt };
}

} // namespace platform
