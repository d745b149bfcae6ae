// SPDX-License-Identifier: MIT
#include "platform/Device.h"
#include "platform/Log.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace platform;

TEST(SystemDevice, LocaleFromTheEnvironment)
{
    // A null pointer clears the variable, and a string sets it.
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    // LC_ALL wins over LANG, the codeset and @modifier are dropped, an empty LC_ALL falls back to
    // LANG, and C, POSIX or neither variable give en_US.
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
        // Labels any failure with the expected identifier.
        SCOPED_TRACE(c.expected);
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
    // contains matches whole lines only, while containsSubstring matches part of a line.
    EXPECT_FALSE(log.contains("Elapsed"));
    EXPECT_TRUE(log.containsSubstring("loadCount=2"));
    // Repeated lines are kept apart, so there are two matches and three lines in all.
    EXPECT_EQ(log.count("TRLWebViewDelegate: Detected redirect when loadCount=2"), 2u);
    EXPECT_EQ(log.lines().size(), 3u);
    log.clear();
    EXPECT_TRUE(log.lines().empty());
}
