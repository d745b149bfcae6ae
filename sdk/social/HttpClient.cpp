// SPDX-License-Identifier: MIT
#include "HttpClient.h"
#include "platform/foundation/AsciiText.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace social {

namespace {

void initializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    std::size_t maxBytes { 0 };
    bool tooLarge { false };
    const std::atomic<bool>* cancelled { nullptr };
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0; // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool isLoopbackHost(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

bool sameOrigin(const platform::Url& a, const platform::Url& b)
{
    return a.schemeLowercased() == b.schemeLowercased()
        && platform::asciiLowercase(a.host().value_or("")) == platform::asciiLowercase(b.host().value_or(""))
        && a.port() == b.port();
}

bool isCredential(const std::string& header)
{
    const auto name = platform::asciiLowercase(header);
    return name == "authorization" || name == "cookie";
}

} // namespace

HttpClient::HttpClient(HttpLimits limits)
    : m_limits(limits)
{
    initializeCurl();
}

bool HttpClient::allows(const platform::Url& url) const
{
    const auto scheme = url.schemeLowercased();
    if (!url.host() || url.host()->empty())
        return false;
    if (scheme == "https")
        return true;
    return scheme == "http" && m_limits.allowLoopbackHttp && isLoopbackHost(*url.host());
}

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
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(static_cast<long long>(m_limits.timeoutSeconds * 1000));
    for (int hop = 0;; ++hop) {
        auto url = platform::Url::parse(request.url);
        if (!url || !allows(*url)) {
            result.failure = HttpFailure::NotAllowed;
            result.message = "the address is not an allowed https address";
            return result;
        }
        if (hop > m_limits.maxRedirects) {
            result.failure = HttpFailure::TooManyRedirects;
            result.message = "too many redirects";
            return result;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.failure = HttpFailure::TimedOut;
            result.message = "the request timed out";
            return result;
        }

        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) {
            result.failure = HttpFailure::Network;
            result.message = "no HTTP session";
            return result;
        }
        Transfer transfer;
        transfer.maxBytes = m_limits.maxResponseBytes;
        transfer.cancelled = cancelled;
        std::unique_ptr<curl_slist, ListDeleter> headers;
        for (const auto& [name, value] : request.headers)
            headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));

        CURL* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, m_limits.allowLoopbackHttp ? "http,https" : "https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::min<double>(m_limits.connectTimeoutSeconds * 1000, left.count())));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxResponseBytes));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Trellis");
        if (headers)
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        if (request.method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }

        const CURLcode code = curl_easy_perform(handle);
        if (code != CURLE_OK) {
            if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                result.failure = HttpFailure::TooLarge;
                result.message = "the answer is larger than allowed";
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                result.failure = HttpFailure::TimedOut;
                result.message = "the request timed out";
            } else if (code == CURLE_ABORTED_BY_CALLBACK) {
                result.failure = HttpFailure::Cancelled;
                result.message = "the request was cancelled";
            } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
                result.failure = HttpFailure::NotAllowed;
                result.message = "the address is not an allowed https address";
            } else {
                result.failure = HttpFailure::Network;
                result.message = curl_easy_strerror(code);
            }
            return result;
        }

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location && *location && !request.followRedirects) {
            result.status = status;
            result.location = location;
            result.finalUrl = request.url;
            return result;
        }
        if (status >= 300 && status < 400 && location && *location) {
            // The token travels in a header: it never follows a redirect to
            // another origin.
            auto next = platform::Url::parse(location);
            if (next && !sameOrigin(*url, *next))
                std::erase_if(request.headers, [](const auto& header) { return isCredential(header.first); });
            request.url = location;
            if (status == 301 || status == 302 || status == 303) {
                request.method = "GET";
                request.body.clear();
            }
            continue;
        }
        char* contentType = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
        result.status = status;
        result.body = std::move(transfer.body);
        result.contentType = contentType ? contentType : "";
        result.finalUrl = request.url;
        return result;
    }
}

} // namespace social
