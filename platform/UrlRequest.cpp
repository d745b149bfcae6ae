// SPDX-License-Identifier: MIT
#include "platform/UrlRequest.h"

#include <algorithm>

namespace platform {

namespace {

char asciiLower(char c)
{
    // Only ASCII letters fold; other bytes, UTF-8 ones included, compare as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // "Content-Type" and "content-type" are each not less than the other, so HeaderMap holds them
    // as one key.
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

std::optional<std::string> UrlRequest::header(const std::string& name) const
{
    // find uses the same comparison, so header("ACCEPT") finds a header stored as "Accept".
    if (auto found = headers.find(name); found != headers.end())
        return found->second;
    return std::nullopt;
}

} // namespace platform
