// SPDX-License-Identifier: MIT
#include "TRLJavaScript.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using trellis::TRLJavaScriptStringLiteral;

// The literal's escapes are all JSON escapes, so a JSON parser decodes it the
// way a JavaScript engine does.
TEST(JavaScriptStringLiteral, RoundTripsAnyText)
{
    const std::string texts[] = {
        "",
        "myapp://path?q=1",
        "quote\" backslash\\ end",
        "\"); alert(1); (\"",
        "\\\"",
        std::string("nul\0byte", 8),
        "line\nfeed\rtab\tbell\x07 del\x7F",
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "unicode \xC3\xA9 \xF0\x9F\x98\x80",
        "</script><script>",
    };
    for (const std::string& text : texts) {
        std::string literal = TRLJavaScriptStringLiteral(text);
        ASSERT_GE(literal.size(), 2u);
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        for (char c : literal)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << literal;
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
    }
}

TEST(JavaScriptStringLiteral, ExactEscapes)
{
    EXPECT_EQ(TRLJavaScriptStringLiteral("a\"b\\c\n"), R"("a\"b\\c\n")");
    EXPECT_EQ(TRLJavaScriptStringLiteral("\xE2\x80\xA8"), R"("\u2028")");
    EXPECT_EQ(TRLJavaScriptStringLiteral(std::string("\x01", 1)), R"("\u0001")");
    // Invalid UTF-8 cannot swallow the closing quote.
    EXPECT_EQ(TRLJavaScriptStringLiteral("\xE2\""), R"("\ufffd\"")");
    EXPECT_EQ(TRLJavaScriptStringLiteral("\xED\xA0\x80"), R"("\ufffd\ufffd\ufffd")");
}

// In single quotes the single quote is escaped and the double quote is not;
// swapping the two quote kinds gives a JSON string again, so the round trip
// can be checked the same way.
TEST(JavaScriptStringLiteral, SingleQuotedVariant)
{
    EXPECT_EQ(trellis::TRLJavaScriptSingleQuotedStringLiteral("it's \"x\"\\\n"), R"('it\'s "x"\\\n')");
    const std::string texts[] = { "'); alert(1); ('", "\\'", "plain", "sep \xE2\x80\xA8" };
    for (const std::string& text : texts) {
        std::string literal = trellis::TRLJavaScriptSingleQuotedStringLiteral(text);
        std::string swapped, original;
        for (char c : literal)
            swapped.push_back(c == '\'' ? '"' : c == '"' ? '\'' : c);
        for (char c : nlohmann::json::parse(swapped).get<std::string>())
            original.push_back(c == '\'' ? '"' : c == '"' ? '\'' : c);
        EXPECT_EQ(original, text) << literal;
    }
}
