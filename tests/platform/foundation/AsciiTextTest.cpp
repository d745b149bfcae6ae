// SPDX-License-Identifier: MIT
#include "platform/foundation/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

using platform::asciiLowercase;
using platform::equalsIgnoringAsciiCase;

TEST(AsciiText, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(asciiLowercase("HTTPS://Example.COM/Path"), "https://example.com/path");
    EXPECT_EQ(asciiLowercase("@[`{"), "@[`{"); // the neighbours of A-Z and a-z
    EXPECT_EQ(asciiLowercase("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89"); // "ÉTÉ": only the T folds
    EXPECT_EQ(asciiLowercase(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(AsciiText, ComparesIgnoringAsciiCaseOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        { "", "", true },
        { "Content-Type", "content-type", true },
        { "MAILTO", "mailto", true },
        { "mailto", "mailt", false },   // a prefix is not equal
        { "mailt", "mailto", false },
        { "@", "`", false },            // 0x40 and 0x60 differ by the case bit but are not letters
        { "[", "{", false },
        { "\xC3\x89", "\xC3\xA9", false }, // É and é: not ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
}
