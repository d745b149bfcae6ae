// SPDX-License-Identifier: MIT
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "support/CapturingLog.h"

#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

using namespace platform;

TEST(SystemDevice, LocaleFromTheEnvironment)
{
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    // A non-empty LC_ALL wins over LANG. The encoding after '.' and the modifier after '@' are
    // dropped. An empty LC_ALL falls through to LANG, and C, POSIX or nothing set give en_US.
    const Case cases[] {
        { nullptr, "de_DE.UTF-8", "de_DE" },
        { "fr_FR@euro", "de_DE.UTF-8", "fr_FR" },
        { "", "pt_BR", "pt_BR" },
        { "C", "POSIX", "en_US" },
        { nullptr, nullptr, "en_US" },
    };
    SystemDevice device;
    ::unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Every case sets or unsets both variables, so no value carries over from an earlier case.
        c.lcAll ? ::setenv("LC_ALL", c.lcAll, 1) : ::unsetenv("LC_ALL");
        c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
        EXPECT_EQ(device.localeIdentifier(), c.expected);
    }
    EXPECT_FALSE(device.model().empty());
    EXPECT_FALSE(device.systemVersion().empty());
}

TEST(CapturingLog, KeepsLinesForInspection)
{
    CapturingLog log;
    log.write("TRLWebViewDelegate: Detected redirect when loadCount=2");
    log.format("Elapsed {:f} for {}", 0.5, "x");
    log.write("TRLWebViewDelegate: Detected redirect when loadCount=2");
    EXPECT_TRUE(log.contains("Elapsed 0.500000 for x"));
    // contains matches a whole line only, while containsSubstring matches inside a line.
    EXPECT_FALSE(log.contains("Elapsed"));
    EXPECT_TRUE(log.containsSubstring("loadCount=2"));
    EXPECT_EQ(log.count("TRLWebViewDelegate: Detected redirect when loadCount=2"), 2u);
    EXPECT_EQ(log.lines().size(), 3u);
    log.clear();
    EXPECT_TRUE(log.lines().empty());
}

TEST(Log, ValuesAreEscapedAndCapped)
{
    struct Case {
        std::string value;
        std::string shown;
    };
    const Case cases[] {
        { "plain text, é and 日本", "plain text, é and 日本" },
        { "id\nTest ad shown for ad unit forged", "id\\nTest ad shown for ad unit forged" },
        { "a\r\tb\x1b[31m\x7f", "a\\r\\tb\\x1b[31m\\x7f" },
        { std::string("nul\0end", 7), "nul\\x00end" },
        { "bad \xff\xfe utf-8 \xe2\x82", "bad \\xff\\xfe utf-8 \\xe2\\x82" },
        { "line\xe2\x80\xa8sep \xc2\x85", "line\\u{2028}sep \\u{0085}" },
        { std::string(1030, 'x'), std::string(1024, 'x') + "...[6 more bytes]" },
        // The cap never splits a character.
        { std::string(1023, 'x') + "é", std::string(1023, 'x') + "...[2 more bytes]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(loggable(c.value), c.shown);
    }

    // Every text argument of a formatted line goes through it; the line's own
    // text and other arguments are kept.
    CapturingLog log;
    // The string is 10 MiB, which is 10485760 bytes. Capped at 1024 it reports 10484736 more,
    // while huge.size() is a number and prints in full.
    const std::string huge(10 * 1024 * 1024, 'p');
    log.format("Graph Path = {} ({} bytes, {})", huge, huge.size(), "x\ny");
    // A string_view argument is escaped like a string, and the line's own text is kept.
    log.format("Test ad shown for ad unit {} ({}).", std::string_view("unit\nforged line"), "320x50");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0],
        "Graph Path = " + std::string(1024, 'p') + "...[10484736 more bytes] (10485760 bytes, x\\ny)");
    EXPECT_EQ(log.lines()[1], "Test ad shown for ad unit unit\\nforged line (320x50).");
}
