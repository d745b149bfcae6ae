// SPDX-License-Identifier: MIT
#include "platform/net/UrlResponse.h"

namespace platform {

std::optional<std::string> UrlResponse::header(const std::string& name) const
{
    auto it = headers.find(name);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> UrlResponse::mimeType() const
{
    // Lookup ignores case through HeaderMap.
    auto value = header("Content-Type");
    if (!value)
        return std::nullopt;
    // Keeps the text before the first ";" (the whole value when there is none). "text/html ;
    // charset=utf-8" becomes "text/html". Only trailing spaces and tabs are trimmed; case is kept.
    std::string type = value->substr(0, value->find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    return type;
}

} // namespace platform
