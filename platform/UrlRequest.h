// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Url.h"

#include <map>
#include <optional>
#include <string>

namespace platform {

// Header names compare without regard to ASCII case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;

enum class CachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

// A URL load request.
struct UrlRequest {
    Url url;
    std::optional<Url> mainDocumentUrl;  // the top-level page the request belongs to
    CachePolicy cachePolicy { CachePolicy::UseProtocolCachePolicy };
    double timeoutInterval { 60.0 };
    std::string httpMethod { "GET" };
    HeaderMap headers;
    std::string body;

    explicit UrlRequest(Url requestUrl)
        : url(std::move(requestUrl))
    {
    }
    std::optional<std::string> header(const std::string& name) const;
};

// An error value: a domain, a code and a description.
struct Error {
    std::string domain;
    long code { 0 };
    std::string localizedDescription;
};

inline constexpr const char* kUrlErrorDomain = "URLErrorDomain";
inline constexpr long kUrlErrorCancelled = -999;

}  // namespace platform
