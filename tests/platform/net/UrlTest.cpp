// SPDX-License-Identifier: MIT
#include "platform/net/Url.h"

#include <gtest/gtest.h>
#include <string>

using platform::Url;

namespace {

// One row per URL with its expected components. nullopt means the component is absent, while an
// empty string means it is present but empty.
struct ComponentsCase {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    const char* path;
    const char* encodedPath;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(Url, ComponentsKeepTheirWrittenForm)
{
    const ComponentsCase cases[] = {
        { "http://Example.COM/a/b?x=1&y=2#top", "http", "Example.COM", std::nullopt, "/a/b", "/a/b", "x=1&y=2", "top" },
        { "HTTPS://host:8443/", "HTTPS", "host", 8443, "/", "/", std::nullopt, std::nullopt },
        { "http://host:/p", "http", "host", std::nullopt, "/p", "/p", std::nullopt, std::nullopt },
        { "http://user:pw@host:80", "http", "host", 80, "", "", std::nullopt, std::nullopt },
        { "http://[::1]:8080/x", "http", "[::1]", 8080, "/x", "/x", std::nullopt, std::nullopt },
        { "file:///x", "file", "", std::nullopt, "/x", "/x", std::nullopt, std::nullopt },
        { "file:///a%20b/c%C3%A9/", "file", "", std::nullopt, "/a b/c\xC3\xA9/", "/a%20b/c%C3%A9/", std::nullopt,
            std::nullopt },
        { "http://h/a?#", "http", "h", std::nullopt, "/a", "/a", "", "" },
        { "http://h/a#b?c", "http", "h", std::nullopt, "/a", "/a", std::nullopt, "b?c" },
        // Opaque URLs: no authority, the path is the rest.
        { "data:text/html,hi", "data", std::nullopt, std::nullopt, "text/html,hi", "text/html,hi", std::nullopt,
            std::nullopt },
        { "mailto:a@b.c", "mailto", std::nullopt, std::nullopt, "a@b.c", "a@b.c", std::nullopt, std::nullopt },
        { "about:blank", "about", std::nullopt, std::nullopt, "blank", "blank", std::nullopt, std::nullopt },
        { "tel:123", "tel", std::nullopt, std::nullopt, "123", "123", std::nullopt, std::nullopt },
        { "qav://ready", "qav", "ready", std::nullopt, "", "", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url);
        // The exact input must round-trip, including case and percent escapes.
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->percentEncodedPath(), c.encodedPath);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

// Rejected inputs: relative references, spaces, raw non-ASCII bytes, bad escapes, port 99999 or a
// port with letters, a scheme starting with a digit, a control character, and an empty scheme.
TEST(Url, RejectsTextThatIsNotAnAbsoluteUrl)
{
    const char* cases[] = {
        "",
        "index.html",
        "/abs/path",
        "//host/path",
        "http://host/a b",
        "http://host/\xC3\xA9",
        "http://ho st/",
        "http://host/%zz",
        "http://host:99999/",
        "http://host:12x/",
        "1http://host/",
        "http://host/\n",
        ":nothing",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
    EXPECT_FALSE(Url::parse(std::string_view("http://h/\0x", 11)));
}

// Each reference is resolved both through parse with a base and through base->resolve, and both
// must agree. The rows show several rules. ".." never climbs above the root. A reference starting
// with "/" drops the base's query. "//" replaces the authority. Dot segments in the base are
// removed, so "/a/./b/../c" plus "d" gives "/a/d".
TEST(Url, ResolvesReferencesAgainstABase)
{
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        { "file:///b/index.html", "?a=1#x", "file:///b/index.html?a=1#x" },
        { "file:///b/index.html", "#x", "file:///b/index.html#x" },
        { "file:///b/index.html", "other.html", "file:///b/other.html" },
        { "file:///b/c/index.html", "../up.html", "file:///b/up.html" },
        { "file:///b/index.html", "../../../x", "file:///x" },
        { "http://h/a/b?q", "/root", "http://h/root" },
        { "http://h/a/b?q", "//other/p", "http://other/p" },
        { "http://h/a/b", "https://x.org/y", "https://x.org/y" },
        { "http://h/a/b", "", "http://h/a/b" },
        { "http://h/a/./b/../c", "d", "http://h/a/d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        auto base = Url::parse(c.base);
        ASSERT_TRUE(base);
        auto url = Url::parse(c.reference, *base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.expected);
        EXPECT_EQ(base->resolve(c.reference)->absoluteString(), c.expected);
    }
    auto base = Url::parse("http://h/a");
    // A reference must still be valid URL syntax, so a space or a bad escape fails even when a
    // base is given.
    EXPECT_FALSE(Url::parse("a b", *base));
    EXPECT_FALSE(Url::parse("%zz%", *base));
}

TEST(Url, FileUrlsFromPaths)
{
    // Space, '#', '?' and non-ASCII bytes are escaped in the URL text. filePath() and
    // lastPathComponent() give back the decoded forms, so the path round-trips exactly.
    auto url = Url::fromFilePath("/tmp/no such dir/\xC3\xA9#?.html");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/no%20such%20dir/%C3%A9%23%3F.html");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.host(), "");
    EXPECT_EQ(url.filePath(), std::filesystem::path("/tmp/no such dir/\xC3\xA9#?.html"));
    EXPECT_EQ(url.lastPathComponent(), "\xC3\xA9#?.html");
    EXPECT_TRUE(Url::parse(url.absoluteString()));

    // An existing directory gets a trailing slash so references resolve inside it.
    auto directory = Url::fromFilePath(std::filesystem::temp_directory_path());
    EXPECT_TRUE(directory.absoluteString().ends_with("/"));
    EXPECT_TRUE(directory.resolve("x.html")->absoluteString().ends_with("/x.html"));

    // A relative path is made absolute against the current directory.
    auto relative = Url::fromFilePath("rel/x.html");
    EXPECT_EQ(relative.filePath(), std::filesystem::current_path() / "rel/x.html");

    EXPECT_TRUE(Url::parse("FILE:///x")->isFileUrl());
    EXPECT_FALSE(Url::parse("http://h/x")->isFileUrl());
    EXPECT_EQ(Url::parse("HtTp://h")->schemeLowercased(), "http");
}

TEST(Url, LastPathComponent)
{
    // A bare "/" path gives "/", while a URL with no path gives an empty string. A trailing slash
    // is ignored, the query and fragment are excluded, and escapes are decoded.
    const std::pair<const char*, const char*> cases[] = {
        { "http://h/a/b.html", "b.html" },
        { "http://h/a/b/", "b" },
        { "http://h/", "/" },
        { "http://h", "" },
        { "file:///www/index%20page.html?x#y", "index page.html" },
        { "about:blank", "blank" },
    };
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Url::parse(text)->lastPathComponent(), expected);
    }
}

// percentDecode returns nullopt for a malformed escape or for a result that is not valid UTF-8.
// That covers overlong forms, surrogates, code points above U+10FFFF, truncated sequences and a
// raw lone byte. "+" stays "+" instead of becoming a space.
TEST(Url, PercentDecodeValidatesEscapesAndUtf8)
{
    EXPECT_EQ(platform::percentDecode("a%20b%2Fc%2f"), "a b/c/");
    EXPECT_EQ(platform::percentDecode("%C3%A9%E2%82%AC%F0%9F%98%80"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::percentDecode(""), "");
    EXPECT_EQ(platform::percentDecode("+"), "+");
    const char* invalid[] = {
        "%",
        "%2",
        "a%g0",
        "%%",
        "%C3",
        "%FF",
        "%C0%AF" /* overlong "/" */,
        "%ED%A0%80" /* surrogate */,
        "%F4%90%80%80" /* above U+10FFFF */,
        "%E2%82",
        "\xC3",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::percentDecode(text));
    }
    // A path that does not decode stays as written.
    EXPECT_EQ(Url::parse("http://h/%FF")->path(), "/%FF");
}

TEST(Url, PercentEscaping)
{
    // Query components also escape '&', '=', '+', '/' and '?', while paths keep '/'.
    // percentEscapeForUrl keeps a valid escape such as %41 but escapes a '%' that is not followed
    // by two hex digits, as in %zz.
    EXPECT_EQ(platform::percentEscapeQueryComponent("a b&c=d+e#f/g?~._-\xC3\xA9%"),
        "a%20b%26c%3Dd%2Be%23f%2Fg%3F~._-%C3%A9%25");
    EXPECT_EQ(platform::percentEscapePath("/a b/c?d#e%\xC3\xA9~"), "/a%20b/c%3Fd%23e%25%C3%A9~");
    EXPECT_EQ(platform::percentEscapeForUrl("http://h/a b?q=\"x\"&y=%41%zz#f\xC3\xA9"),
        "http://h/a%20b?q=%22x%22&y=%41%25zz#f%C3%A9");
    EXPECT_EQ(platform::percentEscapeForUrl("%"), "%25");
    EXPECT_TRUE(Url::parse(platform::percentEscapeForUrl("http://h/<b> {|}\\^`")));
    // Every ASCII byte survives a round trip through each escape.
    std::string ascii;
    // All 128 ASCII values, NUL included, must come back unchanged after escaping and then
    // decoding.
    for (int c = 0; c < 128; ++c)
        ascii += static_cast<char>(c);
    EXPECT_EQ(platform::percentDecode(platform::percentEscapePath(ascii)), ascii);
    EXPECT_EQ(platform::percentDecode(platform::percentEscapeQueryComponent(ascii)), ascii);
}

} // namespace
