// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/ui/WebView.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// One compiled access-list entry: up to four conditions (scheme, host, port,
// path), each absent or fixed at creation. A URL matches when every present
// condition holds. Immutable, so any thread may ask it.
//
// The conditions are matched by a small purpose-built matcher rather than a
// regular-expression engine: literals, "*" wildcards in the path (any run of
// characters, "/" included), a final "/*" that also accepts nothing, and a
// leading "*." on the host. Every check runs in a single pass over the URL's
// component without recursion, so a very long URL costs time in proportion
// to its length and no stack.
class TRLWhitelistPattern {
public:
    // Each part absent means "no condition", as does a scheme or host of
    // exactly "*", a port of exactly "*" and a path of exactly "/*". An absent
    // host (as in the built-in "data:///*") admits only URLs without a host or
    // with an empty one.
    TRLWhitelistPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
        const std::optional<std::string>& port, const std::optional<std::string>& path);

    // Conditions are checked in the order scheme, host, port, path. Scheme and
    // host compare without regard to ASCII case; the path (percent-decoded)
    // compares exactly. A path with a ".." segment, or one that does not
    // decode as UTF-8, never meets a path condition, so "/docs/%2E%2E/secret"
    // cannot pass an entry for "/docs/*".
    bool matches(const platform::Url& url) const;

    // Whether `text` equals `pattern` with each "*" standing for any run of
    // characters (possibly empty), compared case-sensitively.
    static bool wildcardMatch(std::string_view pattern, std::string_view text);

    // The conditions as plain data, for engines that check URLs themselves.
    platform::SubresourceAllowRule rule() const;

private:
    enum class HostRule {
        Any, // no condition
        NoneOrEmpty, // the URL has no host or an empty one
        Exact, // equal to m_host
        NameOrSubdomain // equal to m_host, or a name of [A-Za-z0-9.-] ending in "." + m_host
    };

    bool hostMatches(const std::optional<std::string>& host) const;
    bool pathMatches(std::string_view path) const;

    std::optional<std::string> m_scheme; // lower-cased; none: any scheme
    HostRule m_hostRule { HostRule::Any };
    std::string m_host; // lower-cased
    std::optional<long long> m_port;
    // Alternatives that a path may match (each a "*" wildcard pattern); empty:
    // any path. A final "/*" yields two: the full text and the text without it.
    std::vector<std::string> m_pathPatterns;
};

} // namespace trellis
