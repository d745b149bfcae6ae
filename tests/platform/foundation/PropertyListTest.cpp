// SPDX-License-Identifier: MIT
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

using namespace platform;

// One key per plist type, and the expected Value shows how each maps: string entities are decoded,
// integer text is trimmed, the date is kept as its text, and data is kept as its base64 text with
// the inner whitespace removed.
TEST(PropertyList, ReadsEveryType)
{
    auto value = parsePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>text</key><string>a &amp; b</string>
    <key>empty</key><string/>
    <key>int</key><integer> -42 </integer>
    <key>real</key><real>2.5</real>
    <key>yes</key><true/>
    <key>no</key><false/>
    <key>date</key><date>2014-01-01T00:00:00Z</date>
    <key>data</key><data>
        aGVs
        bG8=
    </data>
    <key>list</key><array><string>x</string><integer>1</integer><dict/><array/></array>
    <key>nested</key><dict><key>inner</key><string>v</string></dict>
</dict>
</plist>)");
    ASSERT_TRUE(value);
    // The empty dict and array elements become Value::object() and Value::array(), and the nested
    // dict becomes an object.
    Value expected = {
        { "text", "a & b" },
        { "empty", "" },
        { "int", -42 },
        { "real", 2.5 },
        { "yes", true },
        { "no", false },
        { "date", "2014-01-01T00:00:00Z" },
        { "data", "aGVsbG8=" },
        { "list", Value::array({ "x", 1, Value::object(), Value::array() }) },
        { "nested", { { "inner", "v" } } },
    };
    EXPECT_EQ(*value, expected);
    // begin() yields "text", the first key written, so the object keeps document order. Sorted
    // keys would start with "data".
    EXPECT_EQ(value->begin().key(), "text"); // document order kept
}

TEST(PropertyList, RejectsMalformedInputWithAnError)
{
    // Each entry breaks one rule: empty input, an unclosed or empty plist, a key without a value,
    // a value without a key, two keys in a row, bad or overflowing numbers, two roots, an unknown
    // tag, text or elements inside the wrong element, a key as the root, or a DOCTYPE that defines
    // an entity.
    const std::vector<std::string> bad {
        "",
        "<plist>",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string></dict></plist>",
        "<plist><dict><key>a</key><key>b</key></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><real>abc</real></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><unknown/></plist>",
        "<plist><array>text</array></plist>",
        "<plist><string><string/></string></plist>",
        "<plist><true>x</true></plist>",
        "<key>a</key>",
        R"(<!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa">]><plist><string>&a;</string></plist>)",
        // The quoted value of an error is escaped: the error stays one line.
        "<plist><real>0.\n\nforged</real></plist>",
        "<plist><dict><key>a\r\nb</key></dict></plist>",
        "<plist><integer>" + std::string(5000, '7') + "x</integer></plist>",
    };
    for (const auto& xml : bad) {
        SCOPED_TRACE(xml.substr(0, 80));
        std::string error;
        EXPECT_FALSE(parsePropertyList(xml, &error));
        EXPECT_FALSE(error.empty());
        // Every error must be non-empty, a single line and under 200 characters, even for the
        // 5000-digit integer. The quoted input therefore has to be escaped and shortened.
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
        EXPECT_LT(error.size(), 200u);
    }
}

TEST(PropertyList, BoundsNestingDepth)
{
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    for (int i = 0; i < 100; ++i)
        deep += "</array>";
    // Arrays nested 100 deep are accepted.
    EXPECT_TRUE(parsePropertyList("<plist>" + deep + "</plist>"));

    std::string tooDeep;
    for (int i = 0; i < 100000; ++i)
        tooDeep += "<array>";
    std::string error;
    // 100000 opening tags with no closers must fail with "nested too deeply", so the depth limit
    // lies between 100 and 100000.
    EXPECT_FALSE(parsePropertyList("<plist>" + tooDeep, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(PropertyList, RootWithoutPlistElementAndMissingFile)
{
    // A document whose root is not a plist element is read as that value itself.
    EXPECT_EQ(parsePropertyList("<array><true/></array>"), Value::array({ true }));
    std::string error;
    // A missing file yields no value and a non-empty error.
    EXPECT_FALSE(readPropertyListFile("/nonexistent/Info.plist", &error));
    EXPECT_FALSE(error.empty());
}
