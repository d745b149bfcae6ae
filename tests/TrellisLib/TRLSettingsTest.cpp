// SPDX-License-Identifier: MIT
#include "TRLSettings.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace trellis;

// Keys are stored lower-cased. A set under "ERRORURL" overwrites "ErrorUrl", values() then shows
// the single key "errorurl", and removal also ignores case.
TEST(TRLSettings, LooksNamesUpWithoutRegardToCase)
{
    TRLSettings settings;
    settings.setSetting("error.html", "ErrorUrl");
    for (const char* name : { "ERRORURL", "ErrorUrl", "errorurl" })
        EXPECT_EQ(settings.settingForKey(name), "error.html") << name;
    settings.setSetting("other.html", "ERRORURL");
    EXPECT_EQ(settings.values(), (std::map<std::string, std::string> { { "errorurl", "other.html" } }));
    settings.removeSetting("errorURL");
    EXPECT_FALSE(settings.settingForKey("errorurl"));
}

TEST(TRLSettings, ReadsBooleansAndNumbers)
{
    // True is given by "true"/"yes" in any case, a leading t or y, or an integer prefix other than
    // zero after spaces or tabs and one sign. So "0009" and "-7" are true, while "0.5" (integer
    // part 0), "+-1", a leading newline and "on" are false.
    const std::vector<std::pair<std::string, bool>> booleans {
        { "true", true },
        { "TRUE", true },
        { "yes", true },
        { "1", true },
        { " \t+01", true },
        { "-7", true },
        { "t", true },
        { "Y", true },
        { "0009", true },
        { "false", false },
        { "no", false },
        { "0", false },
        { "0.5", false },
        { "-0", false },
        { "", false },
        { " ", false },
        { "+-1", false },
        { "\n1", false },
        { "on", false },
    };
    for (const auto& [text, expected] : booleans)
        EXPECT_EQ(TRLReadBoolean(text), expected) << '"' << text << '"';

    // The longest leading decimal number is read, and any trailing text is ignored. An unfinished
    // exponent is dropped ("5e+" gives 5). Hex, inf and nan give 0, a comma ends the number ("1,5"
    // gives 1), and text with no digits gives 0.
    const std::vector<std::pair<std::string, double>> numbers {
        { "12.5px", 12.5 },
        { "px12", 0 },
        { "", 0 },
        { "  -3", -3 },
        { "+.5", 0.5 },
        { "7.", 7 },
        { "1e3", 1000 },
        { "2E-1x", 0.2 },
        { "4e", 4 },
        { "5e+", 5 },
        { ".", 0 },
        { "-", 0 },
        { "0x10", 0 },
        { "inf", 0 },
        { "nan", 0 },
        { "1,5", 1 },
        { "\t2.25 ", 2.25 },
    };
    for (const auto& [text, expected] : numbers)
        EXPECT_DOUBLE_EQ(TRLReadNumber(text), expected) << '"' << text << '"';
}
