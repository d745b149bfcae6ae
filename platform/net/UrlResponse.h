// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"

#include <optional>
#include <string>

namespace platform {

// Whether a response may be kept in a URL cache.
enum class CacheStoragePolicy : int {
    Allowed = 0,
    AllowedInMemoryOnly = 1,
    NotAllowed = 2,
};

// The head of an answer to a URL request: status, HTTP version and header
// fields (case-insensitive names).
struct UrlResponse {
    Url url;
    int statusCode { 200 };
    std::string httpVersion { "HTTP/1.1" };
    HeaderMap headers;

    explicit UrlResponse(Url responseUrl)
        : url(std::move(responseUrl))
    {
    }
    std::optional<std::string> header(const std::string& name) const;
    // The "Content-Type" field without its parameters; none when absent.
    std::optional<std::string> mimeType() const;
};

} // namespace platform
