// SPDX-License-Identifier: MIT
// Access-list entries as content-blocker rules (pure translation; no display).
#include "platform/foundation/Value.h"
#include "platform/webkitgtk/ContentRules.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using platform::SubresourceAllowRule;
using HostRule = SubresourceAllowRule::HostRule;

// Builds a rule from its fields in declaration order. No port means any port, and no paths means
// any path.
SubresourceAllowRule rule(std::string scheme, HostRule hostRule, std::string host, std::optional<long long> port = {},
    std::vector<std::string> paths = {})
{
    return { std::move(scheme), hostRule, std::move(host), port, std::move(paths) };
}

// Builds the long wildcard paths for the limit cases. For example, repeat("a*", 2) is "a*a*".
std::string repeat(const std::string& text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// Checks single filters one by one. A nullopt filter means the entry gives no filter for that
// scheme: an unsupported scheme, no host, a host the regex cannot express, or too many wildcards.
TEST(ContentRules, EntriesBecomeUrlFilters)
{
    // pathIndex picks one alternative of the rule's paths. schemeIndex 0 is the page scheme and 1
    // its WebSocket counterpart.
    struct Case {
        const char* name;
        SubresourceAllowRule rule;
        std::size_t pathIndex;
        std::optional<std::string> filter;
        std::size_t schemeIndex { 0 };
    };
    // Hosts get their dots escaped, and a missing port allows any ":digits". Each "*" in a path
    // becomes "[^?#]*", and a run of them counts once. With 32 wildcards a filter still comes out;
    // with 33 none does. Path text is percent-encoded (space to %20, ? to %3F) and regex
    // characters are backslash-escaped.
    const Case cases[] = {
        { "exact host, any port and path", rule("http", HostRule::Exact, "a.example"), 0,
            "^http://a\\.example(:[0-9]+)?/" },
        { "any scheme of the two", rule("", HostRule::Exact, "a.example"), 0, "^https?://a\\.example(:[0-9]+)?/" },
        { "subdomains", rule("https", HostRule::NameOrSubdomain, "a.example"), 0,
            "^https://([-.a-z0-9]*\\.)?a\\.example(:[0-9]+)?/" },
        { "port", rule("http", HostRule::Exact, "a.example", 8080), 0, "^http://a\\.example:8080/" },
        { "any host", rule("http", HostRule::Any, ""), 0, "^http://[^/?#]*/" },
        { "any host, a port", rule("http", HostRule::Any, "", 81), 0, "^http://[^/?#:]*:81/" },
        { "path wildcard", rule("http", HostRule::Exact, "a.example", {}, { "/docs/*", "/docs" }), 0,
            "^http://a\\.example(:[0-9]+)?/docs/[^?#]*([?#].*)?$" },
        { "path alternative", rule("http", HostRule::Exact, "a.example", {}, { "/docs/*", "/docs" }), 1,
            "^http://a\\.example(:[0-9]+)?/docs([?#].*)?$" },
        { "path characters escaped", rule("http", HostRule::Exact, "a.example", {}, { "/a b.(x)+?" }), 0,
            "^http://a\\.example(:[0-9]+)?/a%20b\\.\\(x\\)\\+%3F([?#].*)?$" },
        { "IPv6 host", rule("http", HostRule::Exact, "[::1]", 8765), 0, "^http://\\[::1\\]:8765/" },
        { "other scheme", rule("ftp", HostRule::Exact, "a.example"), 0, std::nullopt },
        { "no host", rule("http", HostRule::NoneOrEmpty, ""), 0, std::nullopt },
        { "host the filter cannot say", rule("http", HostRule::Exact, "a[b].example"), 0, std::nullopt },
        { "host with a regex character", rule("http", HostRule::Exact, "a+b.example"), 0, std::nullopt },
        { "WebSockets of an http entry", rule("http", HostRule::Exact, "a.example"), 0, "^ws://a\\.example(:[0-9]+)?/",
            1 },
        { "WebSockets of an https entry", rule("https", HostRule::Exact, "a.example", 8443), 0,
            "^wss://a\\.example:8443/", 1 },
        { "WebSockets of an entry of any scheme", rule("", HostRule::Any, ""), 0, "^wss?://[^/?#]*/", 1 },
        { "a WebSocket entry", rule("wss", HostRule::Exact, "a.example"), 0, "^wss://a\\.example(:[0-9]+)?/" },
        { "only one scheme for a WebSocket entry", rule("ws", HostRule::Exact, "a.example"), 0, std::nullopt, 1 },
        { "runs of wildcards are one", rule("http", HostRule::Exact, "a.example", {}, { "/a***b*" }), 0,
            "^http://a\\.example(:[0-9]+)?/a[^?#]*b[^?#]*([?#].*)?$" },
        { "too many wildcards", rule("http", HostRule::Exact, "a.example", {}, { "/" + repeat("a*", 33) }), 0,
            std::nullopt },
        { "as many wildcards as may be", rule("http", HostRule::Exact, "a.example", {}, { "/" + repeat("a*", 32) }), 0,
            "^http://a\\.example(:[0-9]+)?/" + repeat("a[^?#]*", 32) + "([?#].*)?$" },
    };
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(platform::contentBlockerUrlFilter(testCase.rule, testCase.pathIndex, testCase.schemeIndex),
            testCase.filter);
    }
}

// Parses the JSON list built for three entries and checks the order and kind of each rule.
TEST(ContentRules, BlockRulesComeFirstThenOneExceptionPerAlternativeAndScheme)
{
    auto list = platform::Value::parse(platform::contentBlockerRules({
        rule("http", HostRule::Exact, "a.example", {}, { "/docs/*", "/docs" }),
        rule("ftp", HostRule::Exact, "a.example"),
        rule("https", HostRule::Exact, "b.example"),
    }));
    ASSERT_TRUE(list.is_array());
    // 8 = 2 block rules, plus 4 for the http entry (two paths times http and ws), plus none for
    // ftp, plus 2 for the https entry (one path times https and wss). So indices 2 to 5 belong to
    // a.example and 6 to 7 to b.example.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0]["trigger"]["url-filter"], "^https?://");
    EXPECT_EQ(list[1]["trigger"]["url-filter"], "^wss?://");
    // The two block rules cover WebSocket loads but not document or popup loads, so they never
    // block top-level navigations.
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(list[index]["action"]["type"], "block");
        const auto& types = list[index]["trigger"]["resource-type"];
        EXPECT_NE(std::find(types.begin(), types.end(), "websocket"), types.end());
        for (const char* navigation : { "document", "popup" })
            EXPECT_EQ(std::find(types.begin(), types.end(), navigation), types.end());
    }
    // Every rule after the two blocks is an exception, so it has to follow them to undo them.
    for (std::size_t index = 2; index < list.size(); ++index)
        EXPECT_EQ(list[index]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(list[6]["trigger"]["url-filter"], "^https://b\\.example(:[0-9]+)?/");
    EXPECT_EQ(list[7]["trigger"]["url-filter"], "^wss://b\\.example(:[0-9]+)?/");
    // No entries: everything http(s) and ws(s) is refused.
    EXPECT_EQ(platform::Value::parse(platform::contentBlockerRules({})).size(), 2u);
}

} // namespace
