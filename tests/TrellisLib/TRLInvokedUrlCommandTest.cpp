// SPDX-License-Identifier: MIT
#include "TRLInvokedUrlCommand.h"

#include <gtest/gtest.h>

using namespace trellis;

namespace {

// Parses the entry text and checks that commandFromJson accepts it, reporting the offending entry
// text if it does not; the command is returned by value for the test to inspect.
TRLInvokedUrlCommand command(const char* entry)
{
    auto parsed = TRLInvokedUrlCommand::commandFromJson(Value::parse(entry));
    EXPECT_TRUE(parsed) << entry;
    return *parsed;
}

TEST(InvokedUrlCommand, ReadsEntries)
{
    // An entry is an array of callback id, class name, method name and arguments; a null callback
    // id reads back as an empty optional.
    auto plain = command(R"([null,"Device","getDeviceInfo",[]])");
    EXPECT_EQ(plain.callbackId(), std::nullopt);
    EXPECT_EQ(plain.className(), "Device");
    EXPECT_EQ(plain.methodName(), "getDeviceInfo");
    EXPECT_EQ(plain.arguments(), Value::array());

    // Elements past the fourth are ignored, and a string callback id is kept as given.
    auto extra = command(R"(["cb7","Device","getDeviceInfo",[1],"ignored"])");
    EXPECT_EQ(extra.callbackId(), "cb7");
    EXPECT_EQ(extra.arguments(), Value::array({ 1 }));

    using Error = TRLInvokedUrlCommand::EntryError;
    // Shape faults (fewer than four elements, an object instead of an array, a numeric callback
    // id, non-array arguments) must report Malformed; a non-string class or method name must
    // report MissingNames.
    const std::pair<const char*, Error> bad[] = {
        { R"([null,"D","a"])", Error::Malformed },
        { R"({"a":1})", Error::Malformed },
        { R"([3,"D","a",[]])", Error::Malformed },
        { R"([null,"D","a",{}])", Error::Malformed },
        { R"([null,null,"a",[]])", Error::MissingNames },
        { R"([null,"D",false,[]])", Error::MissingNames },
    };
    for (const auto& [entry, expected] : bad) {
        // Starting from None shows that the failing call wrote the error through the pointer
        // rather than leaving it unset.
        Error error = Error::None;
        EXPECT_FALSE(TRLInvokedUrlCommand::commandFromJson(Value::parse(entry), &error)) << entry;
        EXPECT_EQ(error, expected) << entry;
    }
}

TEST(InvokedUrlCommand, ArrayBufferArguments)
{
    // Only a top-level argument object whose TRLType is exactly "ArrayBuffer" and whose data is a
    // string becomes binary: "aGk=" decodes to 'h','i'. The nested copy, the lower-case type and
    // the numeric data all stay plain objects.
    auto c = command(R"([null,"S","a",[{"TRLType":"ArrayBuffer","data":"aGk="},"text",
        [{"TRLType":"ArrayBuffer","data":"aGk="}],{"TRLType":"arraybuffer","data":"aGk="},
        {"TRLType":"ArrayBuffer","data":5}]])");
    EXPECT_EQ(c.arguments()[0], Value::binary({ 'h', 'i' }));
    EXPECT_EQ(c.arguments()[1], "text");
    EXPECT_TRUE(c.arguments()[2][0].is_object());
    EXPECT_TRUE(c.arguments()[3].is_object());
    EXPECT_TRUE(c.arguments()[4].is_object());
}

TEST(InvokedUrlCommand, ArgumentAccessors)
{
    // argumentAtIndex without a default gives an empty optional for a null element (index 1) and
    // past the end (index 9); with a default it gives the default in both cases.
    auto c = command(R"([null,"S","a",["x",null,3,true,{"k":1}]])");
    EXPECT_EQ(c.argumentAtIndex(0), Value("x"));
    EXPECT_EQ(c.argumentAtIndex(1), std::nullopt);
    EXPECT_EQ(c.argumentAtIndex(9), std::nullopt);
    EXPECT_EQ(c.argumentAtIndex(1, "d"), "d");
    EXPECT_EQ(c.argumentAtIndex(9, "d"), "d");
    EXPECT_EQ(c.argumentAtIndex(2, "d"), 3);
    // With a required class, a kind that does not match falls back to the default (3 is not a
    // String, an object is not an Array), while true counts as a Number.
    EXPECT_EQ(c.argumentAtIndex(2, "d", TRLArgumentClass::String), "d");
    EXPECT_EQ(c.argumentAtIndex(0, "d", TRLArgumentClass::String), "x");
    EXPECT_EQ(c.argumentAtIndex(3, 0, TRLArgumentClass::Number), true);
    EXPECT_EQ(c.argumentAtIndex(4, 0, TRLArgumentClass::Dictionary), (Value { { "k", 1 } }));
    EXPECT_EQ(c.argumentAtIndex(4, 0, TRLArgumentClass::Array), 0);
}

} // namespace
