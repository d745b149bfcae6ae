// SPDX-License-Identifier: MIT
// Access-list entries as content-blocker rules (pure translation; no display).
#include "platform/Value.h"
#include "platform/webkitgtk/ContentRules.h"

#include <gtest/gtest.h>

namespace {

using platform::SubresourceAllowRule;
using HostRule = SubresourceAllowRule::HostRule;

SubresourceAllowRule rule(std::string scheme, HostRule hostRule, std::string host, std::optional<long long> port = {},
    std::vector<std::string> paths = {})
{
    return { std::move(scheme), hostRule, std::move(host), port, std::move(paths) };
}

TEST(ContentRules, EntriesBecomeUrlFilters)
{
    struct Case {
        const char* name;
        SubresourceAllowRule rule;
        std::size_t pathIndex;
        std::optional<std::string> filter;
    };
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
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(platform::contentBlockerUrlFilter(testCase.rule, testCase.pathIndex), testCase.filter);
    }
}

TEST(ContentRules, BlockRuleComesFirstThenOneExceptionPerAlternative)
{
    auto list = platform::Value::parse(platform::contentBlockerRules({
        rule("http", HostRule::Exact, "a.example", {}, { "/docs/*", "/docs" }),
        rule("ftp", HostRule::Exact, "a.example"),
        rule("https", HostRule::Exact, "b.example"),
    }));
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["trigger"]["url-filter"], "^https?://");
    EXPECT_EQ(list[0]["action"]["type"], "block");
    EXPECT_FALSE(list[0]["trigger"]["resource-type"].empty());
    for (const char* navigation : { "document", "popup" }) {
        for (const auto& type : list[0]["trigger"]["resource-type"])
            EXPECT_NE(type, navigation);
    }
    for (std::size_t index = 1; index < list.size(); ++index)
        EXPECT_EQ(list[index]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(list[3]["trigger"]["url-filter"], "^https://b\\.example(:[0-9]+)?/");
    // No entries: everything http(s) is refused.
    EXPECT_EQ(platform::Value::parse(platform::contentBlockerRules({})).size(), 1u);
}

} // namespace
