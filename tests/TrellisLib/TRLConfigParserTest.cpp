// SPDX-License-Identifier: MIT
#include "TRLConfigParser.h"

#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace trellis;

namespace {

using StringMap = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

// The three origins every parse result starts with before any access element adds its own, so a
// case with no usable access element expects exactly this list.
const Strings kBuiltInOrigins { "file:///*", "content:///*", "data:///*" };

Strings originsWith(Strings extra)
{
    Strings all = kBuiltInOrigins;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// One table row holds the XML text and every parser output the test compares. Settings keys and
// plugin names are expected in lowercase, and startPage is nullopt when no content src survives.
struct ConfigCase {
    const char* title;
    std::string xml;
    StringMap settings;
    StringMap plugins;
    Strings startupPlugins;
    Strings origins;
    std::optional<std::string> startPage;
};

// Wraps a body in an XML declaration and a widget root with a default namespace, so an empty body
// is still a well-formed document. Because the namespace has no prefix, unprefixed element names
// reach the parser exactly as written.
std::string widget(const std::string& body)
{
    return "<?xml version='1.0' encoding='utf-8'?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\">" + body
        + "</widget>";
}

} // namespace

TEST(TRLConfigParser, ReadsTheConfigurationByTheFileRules)
{
    // Each row checks one rule. In the onload row, "byname" and "byattribute" are kept but
    // "wrongcase" is dropped because its value "True" is not exactly "true". In the access row,
    // the bare access element adds nothing while the one nested in a feature still adds "*".
    const std::vector<ConfigCase> cases {
        { "only a root element", widget(""), {}, {}, {}, kBuiltInOrigins, std::nullopt },
        { "later preference of the same lowercased name wins",
            widget(R"(<preference name="ErrorUrl" value="a.html"/><preference name="errorurl" value="b.html"/>)"),
            { { "errorurl", "b.html" } }, {}, {}, kBuiltInOrigins, std::nullopt },
        { "preference without a value removes the earlier entry",
            widget(R"(<preference name="Fullscreen" value="true"/><preference name="FULLSCREEN"/>)"), {}, {}, {},
            kBuiltInOrigins, std::nullopt },
        { "preference value is kept exactly as written",
            widget(R"(<preference name="A" value="  Yes &amp; more "/><preference value="nameless"/>)"),
            { { "a", "  Yes & more " } }, {}, {}, kBuiltInOrigins, std::nullopt },
        { "feature name is lowercased, the class name is kept",
            widget(R"(<feature name="Device"><param name="ios-package" value="TRLDevice"/></feature>)"), {},
            { { "device", "TRLDevice" } }, {}, kBuiltInOrigins, std::nullopt },
        { "param name is lowercased, an ios-package param without value removes the entry",
            widget(R"(<feature name="A"><param name="IOS-Package" value="First"/></feature>)"
                   R"(<feature name="B"><param name="ios-package" value="Kept"/></feature>)"
                   R"(<feature name="a"><param name="ios-package"/></feature>)"),
            {}, { { "b", "Kept" } }, {}, kBuiltInOrigins, std::nullopt },
        { "onload by name needs the value exactly true; the attribute is case-insensitive",
            widget(R"(<feature name="ByName"><param name="ONLOAD" value="true"/></feature>)"
                   R"(<feature name="WrongCase"><param name="onload" value="True"/></feature>)"
                   R"(<feature name="ByAttribute"><param name="whatever" onload="TRUE"/></feature>)"),
            {}, {}, { "byname", "byattribute" }, kBuiltInOrigins, std::nullopt },
        { "a feature with two qualifying params is listed twice",
            widget(R"(<feature name="Splash"><param name="ios-package" value="TRLSplashScreen" onload="true"/>)"
                   R"(<param name="onload" value="true"/></feature>)"),
            {}, { { "splash", "TRLSplashScreen" } }, { "splash", "splash" }, kBuiltInOrigins, std::nullopt },
        { "one param that qualifies both ways counts once",
            widget(R"(<feature name="Both"><param name="onload" value="true" onload="true"/></feature>)"), {}, {},
            { "both" }, kBuiltInOrigins, std::nullopt },
        { "param outside a feature, or in a nameless feature, is ignored",
            widget(R"(<param name="ios-package" value="Stray" onload="true"/>)"
                   R"(<feature><param name="ios-package" value="Nameless" onload="true"/></feature>)"
                   R"(<feature name="Closed"></feature><param name="ios-package" value="After"/>)"),
            {}, {}, {}, kBuiltInOrigins, std::nullopt },
        { "any feature end closes the open feature",
            widget(R"(<feature name="Outer"><feature name="Inner"></feature>)"
                   R"(<param name="ios-package" value="Lost"/></feature>)"),
            {}, {}, {}, kBuiltInOrigins, std::nullopt },
        { "access inside a feature still counts; access without origin is skipped",
            widget(R"(<access origin="https://a.example"/><feature name="F"><access origin="*"/></feature><access/>)"),
            {}, {}, {}, originsWith({ "https://a.example", "*" }), std::nullopt },
        { "the last content element gives the start page",
            widget(R"(<content src="one.html"/><content src="two.html"/><content src="three.html"/>)"), {}, {}, {},
            kBuiltInOrigins, "three.html" },
        { "a content element without src leaves no start page", widget(R"(<content src="one.html"/><content/>)"), {},
            {}, {}, kBuiltInOrigins, std::nullopt },
        { "elements count at any depth and names compare case-sensitively",
            widget(R"(<platform name="ios"><group><preference name="Deep" value="1"/></group></platform>)"
                   R"(<Preference name="Upper" value="x"/><preference NAME="Attr" value="y"/>)"),
            { { "deep", "1" } }, {}, {}, kBuiltInOrigins, std::nullopt },
        { "namespace prefixes are part of the element name",
            "<w:widget xmlns:w=\"urn:w\"><w:preference name=\"P\" value=\"1\"/><preference name=\"Q\" value=\"2\"/>"
            "</w:widget>",
            { { "q", "2" } }, {}, {}, kBuiltInOrigins, std::nullopt },
    };

    // Each case gets a fresh parser and log, so nothing carries over between rows. A successful
    // parse must return true, leave parseError empty and log nothing at all.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.title);
        platform::CapturingLog log;
        TRLConfigParser parser;
        EXPECT_TRUE(parser.parseText(entry.xml, log));
        EXPECT_FALSE(parser.parseError());
        EXPECT_TRUE(log.lines().empty());
        // settings() is dereferenced, so it must yield an object even for a document with no
        // preferences; values() is then compared as a whole map.
        EXPECT_EQ(parser.settings()->values(), entry.settings);
        EXPECT_EQ(parser.pluginsDict(), entry.plugins);
        EXPECT_EQ(parser.startupPluginNames(), entry.startupPlugins);
        EXPECT_EQ(parser.whitelistHosts(), entry.origins);
        EXPECT_EQ(parser.startPage(), entry.startPage);
    }
}

// Malformed input makes parseText return false, fills parseError with a 1-based position, and logs
// exactly one line carrying the same numbers.
TEST(TRLConfigParser, MalformedXMLLogsTheErrorPosition)
{
    struct ErrorCase {
        const char* title;
        std::string xml;
        long line;
        long column;
    };
    const std::vector<ErrorCase> cases {
        { "mismatched end tag", "<widget>\n  <feature name=\"A\">\n</widget>", 3, 3 },
        { "empty file", "", 1, 1 },
        { "text after the root", "<widget/>junk", 1, 10 },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.title);
        platform::CapturingLog log;
        TRLConfigParser parser;
        EXPECT_FALSE(parser.parseText(entry.xml, log));
        ASSERT_TRUE(parser.parseError());
        EXPECT_EQ(parser.parseError()->line, entry.line);
        EXPECT_EQ(parser.parseError()->column, entry.column);
        // parseText has no file path, so the single log line names only the position.
        EXPECT_EQ(log.lines(),
            Strings {
                "config.xml parse error line " + std::to_string(entry.line) + " col " + std::to_string(entry.column) });
    }
}

TEST(TRLConfigParser, RefusesEntityDeclarations)
{
    const std::vector<std::string> documents {
        // Exponential expansion.
        "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<w><preference name=\"p\" value=\"&b;\"/></w>",
        // Outside content.
        "<!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><w><preference name=\"p\" value=\"&x;\"/></w>",
        "<!DOCTYPE w [<!ENTITY % p SYSTEM \"http://example.invalid/x.dtd\"> %p;]><w/>",
    };
    for (const auto& xml : documents) {
        SCOPED_TRACE(xml);
        platform::CapturingLog log;
        TRLConfigParser parser;
        EXPECT_FALSE(parser.parseText(xml, log));
        EXPECT_TRUE(parser.parseError());
        // The refusal leaves no settings behind, even though two of these documents contain a
        // preference after the DOCTYPE.
        EXPECT_TRUE(parser.settings()->values().empty());
        // Only the prefix is checked, because the reported column depends on where in the DOCTYPE
        // the declaration is caught.
        EXPECT_TRUE(log.containsSubstring("config.xml parse error line 1 col "));
    }

    // A document type without entity declarations is fine.
    platform::CapturingLog log;
    TRLConfigParser parser;
    // A DOCTYPE without declarations still parses. Predefined and numeric references decode, so
    // "&lt;&#65;" is stored as "<A".
    EXPECT_TRUE(
        parser.parseText("<!DOCTYPE widget><widget><preference name=\"a\" value=\"&lt;&#65;\"/></widget>", log));
    EXPECT_EQ(parser.settings()->settingForKey("a"), "<A");
}

TEST(TRLConfigParser, ParseFileReadsTheFileOrReportsItCannot)
{
    platform::TemporaryFolder folder;
    auto directory = folder.path();
    auto file = directory / "config.xml";
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before parseFile reads it.
    std::ofstream(file) << widget(R"(<content src="main.html"/>)");

    platform::CapturingLog log;
    TRLConfigParser parser;
    EXPECT_TRUE(parser.parseFile(file, log));
    EXPECT_EQ(parser.startPage(), "main.html");

    // The reader's own line, then one naming the file and what is wrong.
    TRLConfigParser missing;
    // A file that cannot be opened returns false but leaves parseError empty, since no XML was
    // read. The shared log then holds exactly the reader's line and the line naming the path and
    // the system error.
    EXPECT_FALSE(missing.parseFile(directory / "absent.xml", log));
    EXPECT_FALSE(missing.parseError());
    EXPECT_EQ(log.lines(),
        (Strings { "Failed to initialize XML parser.",
            "config.xml at " + (directory / "absent.xml").string() + " could not be opened: No such file or directory" }));

    // Each reason ends with the position in parentheses. The entity case is matched only up to
    // "column " because its column varies.
    const struct {
        std::string xml;
        std::string reason;
    } malformed[] = {
        { "<widget>\n  <feature name=\"A\">\n</widget>", "mismatched tag (line 3, column 3)" },
        { "<!DOCTYPE w [<!ENTITY a \"x\">]><w/>", "it declares an entity, which config.xml may not (line 1, column " },
    };
    for (const auto& c : malformed) {
        // Opening the same path again truncates it, so each case parses only its own text.
        std::ofstream(file) << c.xml;
        // Clearing the log first makes the two-line count cover only this file's failure and not
        // the earlier missing-file lines.
        log.clear();
        TRLConfigParser broken;
        EXPECT_FALSE(broken.parseFile(file, log));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << c.xml;
        EXPECT_TRUE(lines[0].starts_with("config.xml parse error line ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with("config.xml at " + file.string() + " is not well-formed XML: " + c.reason))
            << lines[1];
    }
}
