// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class WebView;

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

// Who made a request, as the web engine that made it reports it: nothing in
// it comes from what the page can set (headers, URL, user agent). Requests
// that no web view made (plugins' own loads) carry none.
struct RequestSender {
    std::weak_ptr<WebView> webView; // the requesting web view
    bool servesBridge { false }; // the view's servesBridge() when it made the request
    // Whether the view's main frame sent it; none when the engine cannot tell.
    std::optional<bool> mainFrame;
    // The sending document's origin as an Origin header serialises it
    // ("file://", "https://host:8080", "null" when opaque); none when the
    // engine cannot tell.
    std::optional<std::string> origin;
    // The view's documentGeneration() when the request was made; none when
    // the engine cannot tell.
    std::optional<std::uint64_t> document;
};

// A URL load request.
struct UrlRequest {
    Url url;
    std::optional<Url> mainDocumentUrl; // the top-level page the request belongs to
    CachePolicy cachePolicy { CachePolicy::UseProtocolCachePolicy };
    double timeoutInterval { 60.0 };
    std::string httpMethod { "GET" };
    HeaderMap headers;
    std::string body;
    std::optional<RequestSender> sender;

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

} // namespace platform
