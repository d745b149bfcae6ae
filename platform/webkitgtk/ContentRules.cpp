// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/ContentRules.h"

#include "platform/foundation/Value.h"

#include <algorithm>

namespace platform {

namespace {

// Puts a backslash before each character of the format's regex syntax, so "a.b" becomes "a\.b" and
// hosts and path pieces match only themselves.
std::string escapeRegex(std::string_view text)
{
    static constexpr std::string_view special = "\\.*+?^$|()[]{}";
    std::string escaped;
    for (char c : text) {
        if (special.find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Only lower-case letters, digits, '.', '-' and '_' pass, so a host with an upper-case letter
// yields no rule rather than being lowered.
bool isPlainHost(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

// "[" IPv6 address "]", as URLs write such a host.
bool isBracketedIpv6(std::string_view host)
{
    // The size check needs something between the brackets, so "[]" fails; inside them only
    // lower-case hex digits, ':' and '.' are allowed.
    return host.size() > 2 && host.front() == '[' && host.back() == ']'
        && std::all_of(host.begin() + 1, host.end() - 1,
            [](char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.'; });
}

// Escapes a decoded path piece the way WebKit serialises paths: controls,
// space, non-ASCII bytes and the characters "\"#<>?`{}" become %XX.
std::string escapeAsWebKitPath(std::string_view text)
{
    static constexpr std::string_view escaped = "\"#<>?`{}";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // A space becomes "%20" and the UTF-8 bytes of "é" become "%C3%A9"; '%' itself is kept, so
        // a piece already written escaped passes unchanged.
        if (byte <= 0x20 || byte >= 0x7F || escaped.find(c) != std::string_view::npos) {
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0xF];
        } else {
            result += c;
        }
    }
    return result;
}

// A path pattern as it appears in a serialised URL: literal pieces escaped as
// WebKit escapes them; each run of "*" any run of characters before the query.
std::string pathRegex(std::string_view pattern)
{
    std::string regex;
    while (true) {
        // With no "*" left, substr(0, npos) takes the whole remainder and the loop ends; a pattern
        // ending in "*" leaves an empty remainder that adds nothing.
        size_t star = pattern.find('*');
        regex += escapeRegex(escapeAsWebKitPath(pattern.substr(0, star)));
        if (star == std::string_view::npos)
            break;
        regex += "[^?#]*";
        const size_t next = pattern.find_first_not_of('*', star);
        pattern = next == std::string_view::npos ? std::string_view() : pattern.substr(next);
    }
    return regex;
}

// The scheme parts of an entry's filters (see contentBlockerUrlFilter).
std::vector<std::string_view> schemePatterns(const std::string& scheme)
{
    // Index 0 is always the http(s) pattern; an unknown scheme gets an empty list, so
    // contentBlockerUrlFilter fails at index 0 and the entry yields no rule.
    if (scheme.empty())
        return { "https?", "wss?" };
    if (scheme == "http")
        return { "http", "ws" };
    if (scheme == "https")
        return { "https", "wss" };
    if (scheme == "ws")
        return { "ws" };
    if (scheme == "wss")
        return { "wss" };
    return {};
}

constexpr std::string_view kBlockedSchemes[] = { "^https?://", "^wss?://" };

} // namespace

std::size_t pathWildcardRuns(std::string_view pattern)
{
    std::size_t runs = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*'))
            ++runs;
    }
    return runs;
}

std::optional<std::string> contentBlockerUrlFilter(
    const SubresourceAllowRule& rule, std::size_t pathIndex, std::size_t schemeIndex)
{
    using HostRule = SubresourceAllowRule::HostRule;
    const auto schemes = schemePatterns(rule.scheme);
    if (schemeIndex >= schemes.size())
        return std::nullopt;
    std::string filter = "^";
    filter += schemes[schemeIndex];
    filter += "://";

    switch (rule.hostRule) {
    case HostRule::NoneOrEmpty:
        return std::nullopt; // http(s) URLs always have a host
    case HostRule::Any:
        // With a fixed port the host part excludes ':' so the port is matched after it; without
        // one, "[^/?#]*" takes any port as well.
        filter += rule.port ? "[^/?#:]*" : "[^/?#]*";
        break;
    case HostRule::Exact:
        if (!isPlainHost(rule.host) && !isBracketedIpv6(rule.host))
            return std::nullopt;
        filter += escapeRegex(rule.host);
        break;
    case HostRule::NameOrSubdomain:
        if (!isPlainHost(rule.host))
            return std::nullopt;
        // For "example.com" this admits "example.com" and "cdn.example.com" but not
        // "badexample.com", since any prefix has to end in a dot.
        filter += "([-.a-z0-9]*\\.)?" + escapeRegex(rule.host);
        break;
    }

    // A fixed port must appear literally; otherwise a named host takes an optional port, because
    // WebKit leaves a default port out.
    if (rule.port)
        filter += ":" + std::to_string(*rule.port);
    else if (rule.hostRule != HostRule::Any)
        filter += "(:[0-9]+)?";

    if (rule.pathPatterns.empty())
        return filter + "/";
    if (pathIndex >= rule.pathPatterns.size())
        return std::nullopt;
    const auto& pattern = rule.pathPatterns[pathIndex];
    if (pathWildcardRuns(pattern) > kMaxPathWildcardRuns)
        return std::nullopt;
    return filter + pathRegex(pattern) + "([?#].*)?$";
}

std::string contentBlockerRules(const std::vector<SubresourceAllowRule>& rules)
{
    Value list = Value::array();
    // The block rules go first because an "ignore-previous-rules" action cancels only rules listed
    // before it.
    for (auto blocked : kBlockedSchemes) {
        list.push_back({ { "trigger",
                             { { "url-filter", blocked },
                                 { "resource-type",
                                     { "image", "style-sheet", "script", "font", "raw", "svg-document", "media", "ping",
                                         "fetch", "websocket", "other" } } } },
            { "action", { { "type", "block" } } } });
    }
    for (const auto& rule : rules) {
        std::size_t alternatives = std::max<std::size_t>(rule.pathPatterns.size(), 1);
        for (std::size_t index = 0; index < alternatives; ++index) {
            for (std::size_t scheme = 0; auto filter = contentBlockerUrlFilter(rule, index, scheme); ++scheme) {
                list.push_back({ { "trigger", { { "url-filter", *filter } } },
                    { "action", { { "type", "ignore-previous-rules" } } } });
            }
        }
    }
    return list.dump();
}

} // namespace platform
