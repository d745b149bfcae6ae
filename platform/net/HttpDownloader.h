// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/net/UrlRequest.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a download ended with: the body of a successful answer, or the
// failure (never both).
struct DownloadResult {
    std::optional<std::string> data;
    std::optional<Error> error;
};

// Limits every download keeps to.
struct DownloadLimits {
    double timeoutSeconds { 30 };
    std::size_t maxBytes { 50 * 1024 * 1024 };
};

// Synchronous downloads of web addresses for plugins. Only "http" and
// "https" are fetched, redirects included; an answer with an HTTP status of
// 400 or above is a failure, and so is a redirect that is not followed (a
// 3xx status without a Location that reads as a URL). Any thread; blocks the calling thread until the
// body has arrived or the download failed.
class HttpDownloader {
public:
    virtual ~HttpDownloader() = default;
    virtual DownloadResult download(const Url& url) = 0;
};

inline constexpr const char* kDownloadErrorDomain = "DownloadErrorDomain";
inline constexpr long kDownloadErrorUnsupportedScheme = 1;
inline constexpr long kDownloadErrorTimedOut = 2;
inline constexpr long kDownloadErrorTooLarge = 3;
inline constexpr long kDownloadErrorHttpStatus = 4;
inline constexpr long kDownloadErrorFailed = 5;

// The desktop's downloader: libsoup, within the limits given (the time
// limit holds for the whole download, redirects included).
class SoupHttpDownloader final : public HttpDownloader {
public:
    explicit SoupHttpDownloader(DownloadLimits limits = {});
    DownloadResult download(const Url& url) override;

private:
    DownloadLimits m_limits;
};

// Test double: answers from a table of URL texts (others fail) and records
// every URL asked for. Any thread.
class FakeHttpDownloader final : public HttpDownloader {
public:
    void setAnswer(const std::string& url, DownloadResult result)
    {
        std::lock_guard lock(m_mutex);
        m_answers[url] = std::move(result);
    }
    DownloadResult download(const Url& url) override
    {
        std::lock_guard lock(m_mutex);
        m_requested.push_back(url.absoluteString());
        if (auto it = m_answers.find(url.absoluteString()); it != m_answers.end())
            return it->second;
        return { std::nullopt, Error { kDownloadErrorDomain, kDownloadErrorFailed, "no answer" } };
    }
    std::vector<std::string> requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, DownloadResult> m_answers;
    std::vector<std::string> m_requested;
};

} // namespace platform
