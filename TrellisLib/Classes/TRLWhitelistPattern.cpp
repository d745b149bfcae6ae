// SPDX-License-Identifier: MIT
#include "TRLWhitelistPattern.h"

#include "TRLSettings.h"
#include "platform/foundation/AsciiText.h"

#include <algorithm>

namespace trellis {

namespace {

// Used only for the prefix that NameOrSubdomain puts before its suffix, so a prefix with "_", a
// space or any non-ASCII byte fails the host condition.
bool isHostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A ".." segment, with "/" or "\" as separators (some servers take either).
bool hasParentSegment(std::string_view path)
{
    // Splits on every "/" or "\" and compares each segment with "..". For example, "/a/../b"
    // yields "", "a", ".." and "b" and is caught, while "/a..b/" is not.
    size_t start = 0;
    // The "<=" also visits the empty segment after a final separator. Once the last segment is
    // read, `end` is the size, so `start` becomes size + 1 and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TRLWhitelistPattern::TRLWhitelistPattern(const std::optional<std::string>& scheme,
    const std::optional<std::string>& host, const std::optional<std::string>& port,
    const std::optional<std::string>& path)
{
    // A scheme of "*" leaves m_scheme empty, which means any scheme. Any other scheme is stored
    // lower-cased.
    if (scheme && *scheme != "*")
        m_scheme = TRLLowercase(*scheme);

    if (!host) {
        m_hostRule = HostRule::NoneOrEmpty;
    } else if (*host == "*") {
        m_hostRule = HostRule::Any;
    } else if (host->starts_with("*.")) {
        m_hostRule = HostRule::NameOrSubdomain;
        // For "*.example.com" the stored host is "example.com", and hostMatches tests the rest of
        // the name against it.
        m_host = TRLLowercase(std::string_view(*host).substr(2));
    } else {
        m_hostRule = HostRule::Exact;
        m_host = TRLLowercase(*host);
    }

    if (port && *port != "*") {
        // Digits only (the entry grammar guarantees it); a value beyond any real
        // port simply never matches.
        m_port = TRLReadInteger(*port);
    }

    if (path && *path != "/*") {
        m_pathPatterns.push_back(*path);
        if (path->ends_with("/*"))
            m_pathPatterns.push_back(path->substr(0, path->size() - 2));
    }
}

bool TRLWhitelistPattern::wildcardMatch(std::string_view pattern, std::string_view text)
{
    size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == text;
    // The piece before the first "*" anchors at the start, the piece after the
    // last "*" at the end; the pieces between are placed leftmost, in order,
    // which finds a match whenever one exists.
    std::string_view first = pattern.substr(0, star);
    size_t lastStar = pattern.rfind('*');
    std::string_view last = pattern.substr(lastStar + 1);
    // The length test keeps the fixed head and tail from overlapping. For pattern "ab*ba", the
    // text "aba" starts with "ab" and ends with "ba" but is 3 bytes, fewer than 4, so it fails.
    if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last))
        return false;
    std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
    // With a single "*" there are no pieces, and any middle, even an empty one, matches.
    std::string_view pieces = star == lastStar ? std::string_view() : pattern.substr(star + 1, lastStar - star - 1);
    size_t cursor = 0;
    while (!pieces.empty()) {
        size_t next = pieces.find('*');
        std::string_view piece = pieces.substr(0, next);
        pieces = next == std::string_view::npos ? std::string_view() : pieces.substr(next + 1);
        // Consecutive stars ("**") leave empty pieces, which constrain nothing.
        if (piece.empty())
            continue;
        size_t found = middle.find(piece, cursor);
        if (found == std::string_view::npos)
            return false;
        cursor = found + piece.size();
    }
    return true;
}

bool TRLWhitelistPattern::hostMatches(const std::optional<std::string>& host) const
{
    switch (m_hostRule) {
    case HostRule::Any:
        return true;
    case HostRule::NoneOrEmpty:
        return !host || host->empty();
    case HostRule::Exact:
        return host && platform::equalsIgnoringAsciiCase(*host, m_host);
    case HostRule::NameOrSubdomain: {
        // With m_host "example.com", "example.com" matches with an empty prefix and
        // "a.example.com" matches with prefix "a.". "badexample.com" fails because its prefix
        // "bad" does not end in ".".
        if (!host || host->size() < m_host.size())
            return false;
        std::string_view name(*host);
        if (!platform::equalsIgnoringAsciiCase(name.substr(name.size() - m_host.size()), m_host))
            return false;
        std::string_view prefix = name.substr(0, name.size() - m_host.size());
        return prefix.empty()
            || (prefix.back() == '.' && std::all_of(prefix.begin(), prefix.end(), isHostNameCharacter));
    }
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool TRLWhitelistPattern::pathMatches(std::string_view path) const
{
    // Without path patterns no ".." check is made, so such a pattern admits any path.
    if (m_pathPatterns.empty())
        return true;
    if (hasParentSegment(path))
        return false;
    return std::any_of(m_pathPatterns.begin(), m_pathPatterns.end(),
        [&](const std::string& pattern) { return wildcardMatch(pattern, path); });
}

platform::SubresourceAllowRule TRLWhitelistPattern::rule() const
{
    using HostRule = platform::SubresourceAllowRule::HostRule;
    platform::SubresourceAllowRule rule;
    // An absent scheme becomes an empty string in the rule.
    rule.scheme = m_scheme.value_or("");
    switch (m_hostRule) {
    case TRLWhitelistPattern::HostRule::Any:
        rule.hostRule = HostRule::Any;
        break;
    case TRLWhitelistPattern::HostRule::NoneOrEmpty:
        rule.hostRule = HostRule::NoneOrEmpty;
        break;
    case TRLWhitelistPattern::HostRule::Exact:
        rule.hostRule = HostRule::Exact;
        break;
    case TRLWhitelistPattern::HostRule::NameOrSubdomain:
        rule.hostRule = HostRule::NameOrSubdomain;
        break;
    }
    rule.host = m_host;
    rule.port = m_port;
    rule.pathPatterns = m_pathPatterns;
    return rule;
}

bool TRLWhitelistPattern::matches(const platform::Url& url) const
{
    // The stored scheme is lower-case, but the comparison still ignores case on the URL's side.
    if (m_scheme && !platform::equalsIgnoringAsciiCase(url.scheme(), *m_scheme))
        return false;
    if (!hostMatches(url.host()))
        return false;
    // A URL whose port() is absent fails any port condition, even when the condition names that
    // scheme's usual port.
    if (m_port && (!url.port() || *url.port() != *m_port))
        return false;
    // Decoding is skipped when there is no path condition, so an undecodable path still passes
    // such a pattern.
    if (m_pathPatterns.empty())
        return true;
    // A path that does not decode (a malformed escape, or bytes that are not
    // UTF-8, such as an overlong "." or "/") meets no path condition.
    auto path = platform::percentDecode(url.percentEncodedPath());
    return path && pathMatches(*path);
}

} // namespace trellis
