// SPDX-License-Identifier: MIT
#include "platform/net/UrlRequest.h"

#include "platform/foundation/AsciiText.h"

#include <algorithm>

namespace platform {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // Compares characters after asciiLower. "Content-Type" and "content-type" are neither less
    // than the other, so the map treats them as the same key.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

std::optional<std::string> UrlRequest::header(const std::string& name) const
{
    // The map's case-insensitive comparator makes lookup ignore case; "user-agent" finds a
    // "User-Agent" entry.
    if (auto found = headers.find(name); found != headers.end())
        return found->second;
    return std::nullopt;
}

} // namespace platform
