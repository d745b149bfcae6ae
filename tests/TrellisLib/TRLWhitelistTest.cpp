// SPDX-License-Identifier: MIT
#include "TRLWhitelist.h"

#include "TRLWhitelistPattern.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using trellis::TRLWhitelist;
using trellis::TRLWhitelistPattern;

namespace {

// Keeps every line the whitelist logs, so tests can check the exact text and count of warnings and
// rejection messages.
class RecordingLog final : public platform::Log {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// These three entries are put in front of most test lists by withBuiltIns. The table shows the
// behaviour they give: file and content URLs with any host are allowed, and data URLs only when
// they have no host.
const std::vector<std::string> builtIns { "file:///*", "content:///*", "data:///*" };

// The built-ins come first and the given origins follow in their own order. This matters where
// warnings are compared line by line.
std::vector<std::string> withBuiltIns(std::vector<std::string> origins)
{
    std::vector<std::string> entries = builtIns;
    entries.insert(entries.end(), origins.begin(), origins.end());
    return entries;
}

// If parsing fails, the failure is recorded against the text and about:blank is returned instead.
// The test then goes on without dereferencing an empty optional.
platform::Url url(const std::string& text)
{
    auto parsed = platform::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*platform::Url::parse("about:blank"));
}

struct Case {
    // Only the extra entries are listed; the built-ins are always added before them.
    std::vector<std::string> origins; // after the built-in entries
    std::string url;
    bool allowed;
};

TEST(TRLWhitelist, UrlCheckTable)
{
    const Case cases[] = {
        // Built-ins: every file, content and data URL, whatever its path; data URLs have no host.
        { {}, "file:///any/path/index.html", true },
        { {}, "file://server/share", true },
        { {}, "content://provider/x", true },
        { {}, "data:text/html,hi", true },
        { {}, "data:///x", true },
        { {}, "data://host/x", false },
        { {}, "http://example.com/", false },
        { {}, "mailto:a@b.c", false },
        // Bracketed IPv6 hosts, with and without a port.
        { { "http://[::1]:8765" }, "http://[::1]:8765/page.html", true },
        { { "http://[::1]:8765" }, "http://[::1]:8766/", false },
        { { "http://[::1]:8765" }, "http://127.0.0.1:8765/", false },
        { { "[2001:DB8::1]" }, "https://[2001:db8::1]/x", true },
        { { "[2001:DB8::1]/pub/*" }, "http://[2001:db8::1]:81/pub/a", true },
        { { "[2001:DB8::1]/pub/*" }, "http://[2001:db8::1]/priv", false },
        // A bare host: http and https, any path and port, never ftp.
        { { "example.com" }, "http://example.com/a/b?q#f", true },
        { { "example.com" }, "https://example.com:8443/", true },
        { { "example.com" }, "HTTP://EXAMPLE.com", true },
        { { "example.com" }, "ftp://example.com/", false },
        { { "example.com" }, "http://other.com/", false },
        { { "example.com" }, "http://example.com.evil.com/", false },
        { { "example.com" }, "http://evil.com/example.com", false },
        // "*." hosts: the name itself and names of [A-Za-z0-9.-] ending in "." + name.
        { { "*.example.com" }, "http://example.com/", true },
        { { "*.example.com" }, "https://a.example.com/", true },
        { { "*.example.com" }, "http://A-1.b.Example.COM/", true },
        { { "*.example.com" }, "http://badexample.com/", false },
        { { "*.example.com" }, "http://a_b.example.com/", false },
        { { "*.example.com" }, "http://example.com.org/", false },
        { { "*.example.com" }, "http://user@a.example.com/", true },
        // Paths: a final "/*" also takes the bare prefix; case counts.
        { { "http://h.com/docs/*" }, "http://h.com/docs", true },
        { { "http://h.com/docs/*" }, "http://h.com/docs/", true },
        { { "http://h.com/docs/*" }, "http://h.com/docs/a/b", true },
        { { "http://h.com/docs/*" }, "http://h.com/docs/a%20b", true },
        { { "http://h.com/docs/*" }, "http://h.com/docs/a..b/c", true },
        { { "http://h.com/docs/*" }, "http://h.com/docsx", false },
        { { "http://h.com/docs/*" }, "http://h.com/Docs/a", false },
        { { "http://h.com/docs/*" }, "http://h.com/", false },
        { { "http://h.com/docs/*" }, "http://h.com", false },
        { { "http://h.com/docs/*" }, "https://h.com/docs/a", false },
        // A ".." segment never passes a narrower path entry, escaped or not.
        { { "http://h.com/docs/*" }, "http://h.com/docs/%2E%2E/secret", false },
        { { "http://h.com/docs/*" }, "http://h.com/docs/..%2Fsecret", false },
        { { "http://h.com/docs/*" }, "http://h.com/docs/..%5Csecret", false },
        { { "http://h.com/docs/*" }, "http://h.com/docs/../docs/a", false },
        { { "http://h.com/docs/*" }, "http://h.com/docs/..", false },
        { { "http://h.com/docs/*" }, "http://h.com/docs/%C0%AE%C0%AE/secret", false },
        { { "http://h.com/*" }, "http://h.com/docs/%C0%AE%C0%AE/secret", true },
        { { "http://h.com/*" }, "http://h.com/a/%2E%2E/b", true },
        { { "http://h.com/*.html" }, "http://h.com/a/b.html", true },
        { { "http://h.com/*.html" }, "http://h.com/a/b.htm", false },
        { { "http://h.com/a*b*c" }, "http://h.com/abbcxc", true },
        { { "http://h.com/a*b*c" }, "http://h.com/acb", false },
        { { "http://h.com/" }, "http://h.com/", true },
        { { "http://h.com/" }, "http://h.com/x", false },
        // Ports: a stated port must be present and equal.
        { { "http://h.com:8080" }, "http://h.com:8080/x", true },
        { { "http://h.com:8080" }, "http://h.com/x", false },
        { { "http://h.com:8080" }, "http://h.com:80/x", false },
        { { "h.com:99999999999999" }, "http://h.com:65535/", false },
        // Scheme and host ignore case, the path does not.
        { { "HTTP://H.Com/Path" }, "http://h.COM/Path", true },
        { { "HTTP://H.Com/Path" }, "http://h.com/path", false },
        // Schemes compare lower-cased on both sides in the URL check.
        { { "Custom://x" }, "custom://x/", true },
        { { "Custom://x" }, "CUSTOM://X", true },
        { { "custom://x" }, "Custom://x", true },
        { { "custom://x" }, "custom://y", false },
        { { "custom://*" }, "custom:opaque", true },
        { { "custom://" }, "custom:opaque", true },
        { { "custom://" }, "custom://host", false },
        // "*" as scheme or host.
        { { "*://h.com" }, "gopher://h.com/x", true },
        { { "*://h.com" }, "gopher://x.com/x", false },
        { { "http://*" }, "http://anything.org:81/x", true },
        { { "http://*/docs/*" }, "http://anything.org/docs/x", true },
        { { "http://*/docs/*" }, "http://anything.org/x", false },
        // The common pass: "trl-default-scheme" entries cover all four schemes and any port.
        { { "trl-default-scheme://h.com" }, "ftp://h.com:2121/x", true },
        { { "trl-default-scheme://h.com" }, "ftps://H.com/x", true },
        { { "trl-default-scheme://h.com" }, "https://h.com:8443/?q#f", true },
        { { "trl-default-scheme://h.com" }, "ftp://other.com/", false },
        { { "trl-default-scheme://h.com" }, "custom://h.com/", false },
        { { "trl-default-scheme://h.com/docs/*" }, "ftp://h.com/docs/a%20b%3F%23c", true },
        { { "trl-default-scheme://h.com/docs/*" }, "ftp://h.com/other", false },
        { { "trl-default-scheme://h.com/docs/*" }, "ftp://h.com/docs/%2E%2E/x", false },
        { { "trl-default-scheme://h.com/docs/*" }, "ftp://h.com/docs/%C0%AE%C0%AE/x", false },
        { { "trl-default-scheme://h.com:21" }, "ftp://h.com:21/", false },
        { { "trl-default-scheme://h.com" }, "http:h.com", false },
        // Entries that do not read to their end grant nothing.
        { { "http://*foo.com" }, "http://bar.com/", false },
        { { "http://h.com:abc/" }, "http://h.com/", false },
        { { "h.com*" }, "http://h.com/", false },
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with the entry list and the URL, since the table
        // rows have no names.
        SCOPED_TRACE(testing::PrintToString(c.origins) + " " + c.url);
        RecordingLog log;
        // Each case gets a fresh log and list. Construction may itself log warnings, so the count
        // is taken only afterwards.
        TRLWhitelist list(withBuiltIns(c.origins), log);
        auto beforeCheck = log.lines.size();
        // Passing false as the second argument suppresses logging. The next check expects no new
        // lines, whether the URL is allowed or refused.
        EXPECT_EQ(list.URLIsAllowed(url(c.url), false), c.allowed);
        EXPECT_EQ(log.lines.size(), beforeCheck);
        // With the default argument, a refusal appends exactly the rejection line for the URL, and
        // an allowed URL adds nothing.
        EXPECT_EQ(list.URLIsAllowed(url(c.url)), c.allowed);
        if (c.allowed)
            EXPECT_EQ(log.lines.size(), beforeCheck);
        else
            EXPECT_EQ(log.lines.back(), "ERROR whitelist rejection: url='" + c.url + "'");
    }
}

TEST(TRLWhitelist, UnlimitedEntryAllowsEverythingAndDropsTheRest)
{
    RecordingLog log;
    TRLWhitelist list(withBuiltIns({ "http://a.com", "*", "mailto:x", "http://*bad" }), log);
    EXPECT_EQ(log.lines, std::vector<std::string> { "Unlimited access to network resources" });
    for (const char* text : { "mailto:a@b.c", "gopher://x/y", "http://anything", "data:,x", "tel:1" })
        EXPECT_TRUE(list.URLIsAllowed(url(text))) << text;
    EXPECT_TRUE(list.schemeIsAllowed("anything"));
    // The allowed checks and the scheme check add no lines to the log.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(TRLWhitelist, SchemeTestIsExact)
{
    RecordingLog log;
    TRLWhitelist list(withBuiltIns({ "example.com", "Custom://x", "trl-default-scheme://h" }), log);
    // The scheme test is exact and case-sensitive: "Custom" passes, but "custom" and "HTTP" do
    // not. The bare host contributes http and https. The trl-default-scheme entry contributes its
    // own name along with http, https, ftp and ftps.
    const std::pair<const char*, bool> cases[] = {
        { "http", true },
        { "https", true },
        { "ftp", true },
        { "ftps", true },
        { "file", true },
        { "content", true },
        { "data", true },
        { "Custom", true },
        { "trl-default-scheme", true },
        { "custom", false },
        { "HTTP", false },
        { "mailto", false },
        { "", false },
    };
    for (auto [scheme, allowed] : cases)
        EXPECT_EQ(list.schemeIsAllowed(scheme), allowed) << scheme;

    EXPECT_FALSE(list.URLIsAllowed(url("mailto:a@b.c")));
    EXPECT_EQ(log.lines.back(), "ERROR whitelist rejection: url='mailto:a@b.c'");

    // Built without built-ins, a "*" scheme entry makes any scheme name pass the scheme test. The
    // same log is reused here.
    TRLWhitelist everyScheme({ "*://h.com" }, log);
    EXPECT_TRUE(everyScheme.schemeIsAllowed("mailto"));
}

TEST(TRLWhitelist, EntriesThatDoNotReadToTheirEndAreLoggedAndIgnored)
{
    RecordingLog log;
    // Each warning quotes the part of the entry that was read before parsing stopped. "ok.com"
    // reads to its end and draws no warning, so five lines come from six entries, in entry order.
    TRLWhitelist list({ "http://*foo.com", "http://h.com:abc/x", "ok.com", "*.", "mailto:x", "http://[::1" }, log);
    EXPECT_EQ(log.lines,
        (std::vector<std::string> {
            "WARNING: access origin 'http://*foo.com' is not valid beyond 'http://*'; ignoring it",
            "WARNING: access origin 'http://h.com:abc/x' is not valid beyond 'http://h.com'; ignoring it",
            "WARNING: access origin '*.' is not valid beyond '*'; ignoring it",
            "WARNING: access origin 'mailto:x' is not valid beyond 'mailto'; ignoring it",
            "WARNING: access origin 'http://[::1' is not valid beyond 'http://['; ignoring it",
        }));
    EXPECT_FALSE(list.URLIsAllowed(url("http://foo.com/"), false));
    EXPECT_FALSE(list.URLIsAllowed(url("http://h.com/x"), false));
    // Only the fully read entry grants anything; the ignored entries allow nothing.
    EXPECT_TRUE(list.URLIsAllowed(url("http://ok.com/x"), false));
    // "mailto:x" reads only as far as a host "mailto" (":x" is no port).
    EXPECT_FALSE(list.schemeIsAllowed("mailto"));
}

// Each pattern here has one or more stars, so a 30000-character path gives the matcher many places
// to split. The checks must still return the expected answer.
TEST(TRLWhitelist, VeryLongUrlsAreCheckedWithoutTrouble)
{
    RecordingLog log;
    TRLWhitelist list(
        withBuiltIns({ "http://h.com/docs/*a*b*c", "*.example.com", "trl-default-scheme://t.com/*x" }), log);
    std::string longPath(30000, 'a');
    EXPECT_FALSE(list.URLIsAllowed(url("http://h.com/docs/" + longPath), false));
    EXPECT_TRUE(list.URLIsAllowed(url("http://h.com/docs/" + longPath + "bc"), false));
    EXPECT_FALSE(list.URLIsAllowed(url("ftp://t.com/" + longPath), false));
    EXPECT_TRUE(list.URLIsAllowed(url("ftp://t.com/" + longPath + "x"), false));

    std::string longHost;
    // Repeating "a." makes every label valid for the "*.example.com" rule. Only the final suffix
    // decides the result.
    while (longHost.size() < 30000)
        longHost += "a.";
    EXPECT_TRUE(list.URLIsAllowed(url("http://" + longHost + "example.com/"), false));
    EXPECT_FALSE(list.URLIsAllowed(url("http://" + longHost + "example.org/"), false));

    std::string longEscaped;
    // The path repeats the escaped ".." segment until it reaches 30000 characters. It is refused
    // under the /docs/ pattern even though it ends with "abc".
    while (longEscaped.size() < 30000)
        longEscaped += "%2E%2E/";
    EXPECT_FALSE(list.URLIsAllowed(url("http://h.com/docs/" + longEscaped + "abc")));
    // Only the last check uses default logging, so its single rejection line is the only line in
    // the log.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(TRLWhitelist, HttpAllowRulesExportTheHttpAndWebSocketEntries)
{
    using Rule = platform::SubresourceAllowRule;
    using HostRule = Rule::HostRule;
    RecordingLog log;
    TRLWhitelist list(
        withBuiltIns({ "*.a.example:8080/docs/*", "https://B.example", "ftp://c.example", "*://d.example/x",
            "trl-default-scheme://e.example", "trl-default-scheme://f.example:81", "wss://g.example:8443" }),
        log);
    const std::vector<Rule> expected {
        { "http", HostRule::NameOrSubdomain, "a.example", 8080, { "/docs/*", "/docs" } },
        { "https", HostRule::NameOrSubdomain, "a.example", 8080, { "/docs/*", "/docs" } },
        { "https", HostRule::Exact, "b.example", std::nullopt, {} },
        { "", HostRule::Exact, "d.example", std::nullopt, { "/x" } },
        { "http", HostRule::Exact, "e.example", std::nullopt, {} },
        { "https", HostRule::Exact, "e.example", std::nullopt, {} },
        { "wss", HostRule::Exact, "g.example", 8443, {} },
    };
    EXPECT_EQ(list.httpAllowRules(), expected);
    // A list with an unlimited "*" entry yields no rules at all rather than an empty set.
    EXPECT_EQ(TRLWhitelist({ "http://a.example", "*" }, log).httpAllowRules(), std::nullopt);
}

TEST(TRLWhitelist, ErrorStringAndIPv4Addresses)
{
    RecordingLog log;
    TRLWhitelist list({}, log);
    // The rejection text quotes the whole URL, including its query and fragment.
    EXPECT_EQ(list.errorStringForURL(url("http://x.com/a?b#c")), "ERROR whitelist rejection: url='http://x.com/a?b#c'");

    // An accepted address has exactly four dot-separated parts, each digits from 0 to 255 or "*".
    // Leading zeros are accepted. Empty parts, signs, trailing spaces, letters and oversized
    // numbers are refused.
    const std::pair<const char*, bool> cases[] = {
        { "1.2.3.4", true },
        { "0.0.0.0", true },
        { "255.255.255.255", true },
        { "*.*.*.*", true },
        { "10.*.0.1", true },
        { "001.2.3.4", true },
        { "256.1.1.1", false },
        { "1.2.3", false },
        { "1.2.3.4.5", false },
        { "1..3.4", false },
        { "1.2.3.", false },
        { "a.b.c.d", false },
        { "1.2.3.4 ", false },
        { "-1.2.3.4", false },
        { "", false },
        { "99999999999.1.1.1", false },
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(TRLWhitelist::isIPv4Address(text), expected) << text;
}

TEST(TRLWhitelistPattern, WildcardMatch)
{
    struct WildcardCase {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // "*" matches any run of characters, including an empty run and slashes. Everything else must
    // match exactly and with case. An empty pattern matches only empty text.
    const WildcardCase cases[] = {
        { "", "", true },
        { "", "a", false },
        { "*", "", true },
        { "*", "anything/at/all", true },
        { "abc", "abc", true },
        { "abc", "abcd", false },
        { "a*", "a", true },
        { "*a", "ba", true },
        { "*a", "ab", false },
        { "a*a", "a", false },
        { "a*a", "aa", true },
        { "a**b", "ab", true },
        { "*ab*ab*", "abab", true },
        { "*ab*ab*", "aba", false },
        { "/x/*/y", "/x//y", true },
        { "/x/*/y", "/x/y", false },
        { "A*", "a", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRLWhitelistPattern::wildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;

    // A pattern with no host matches only URLs without a host. Its scheme matches regardless of
    // case, as "DATA" shows.
    TRLWhitelistPattern noHost("data", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(noHost.matches(url("data:,x")));
    EXPECT_TRUE(noHost.matches(url("DATA:///x")));
    EXPECT_FALSE(noHost.matches(url("data://h/x")));
    // A port of "*" accepts any port, here 1.
    TRLWhitelistPattern anyPort("http", "h", "*", "/*");
    EXPECT_TRUE(anyPort.matches(url("http://h:1/z")));
}

} // namespace
