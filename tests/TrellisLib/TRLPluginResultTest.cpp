// SPDX-License-Identifier: MIT
#include "TRLPluginResult.h"

#include "platform/foundation/Log.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>

using namespace trellis;

namespace {

// Each result is turned into its message JSON alone. None of these cases may log anything.
TEST(PluginResult, MessageAsJson)
{
    platform::CapturingLog log;
    struct Case {
        TRLPluginResult result;
        std::string json;
    };
    // Both the default result and a status-only one give "null". The minimum int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal. Dictionary keys keep
    // insertion order (b before a). Binary data becomes an object tagged ArrayBuffer whose data is
    // the base64 text of its bytes, for example 0, 1, 2, 255 gives "AAEC/w==". Multipart results
    // nest these objects in a messages array.
    const Case cases[] = {
        { TRLPluginResult(), "null" },
        { TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), "null" },
        { TRLPluginResult::messageAsString(1, "a\"b\\c\nd"), R"("a\"b\\c\nd")" },
        { TRLPluginResult::messageAsBool(1, true), "true" },
        { TRLPluginResult::messageAsInt(1, 0), "0" },
        { TRLPluginResult::messageAsInt(1, -2147483647 - 1), "-2147483648" },
        { TRLPluginResult::messageAsDouble(1, 1.5), "1.5" },
        { TRLPluginResult::messageAsArray(1, Value::array({ 1, "x", Value::object({ { "k", Value::array() } }) })),
            R"([1,"x",{"k":[]}])" },
        { TRLPluginResult::messageAsDictionary(1, Value { { "b", 1 }, { "a", Value { { "c", 2 } } } }),
            R"({"b":1,"a":{"c":2}})" },
        { TRLPluginResult::messageAsArrayBuffer(1, { 0, 1, 2, 255 }),
            R"({"TRLType":"ArrayBuffer","data":"AAEC/w=="})" },
        { TRLPluginResult::messageAsMultipart(1, Value::array({ "t", Value::binary({ 104, 105 }) })),
            R"({"TRLType":"MultiPart","messages":["t",{"TRLType":"ArrayBuffer","data":"aGk="}]})" },
        { TRLPluginResult::messageToErrorObject(9, 20), R"({"code":20})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.argumentsAsJSON(log), c.json);
    EXPECT_TRUE(log.lines().empty());
}

TEST(PluginResult, FieldsAndStatusTable)
{
    // TRLPluginResultStatusError has the value 9, and keepCallback starts false until it is set.
    auto result = TRLPluginResult::messageAsString(TRLPluginResultStatusError, "x");
    EXPECT_EQ(result.status(), 9);
    EXPECT_FALSE(result.keepCallback());
    result.setKeepCallbackAsBool(true);
    EXPECT_TRUE(result.keepCallback());
    // The status message table is indexed by status number, so index 9 is the text for the error
    // status used above.
    EXPECT_EQ(TRLPluginResultStatusMessages[0], "No result");
    EXPECT_EQ(TRLPluginResultStatusMessages[8], "JSON error");
    EXPECT_EQ(TRLPluginResultStatusMessages[9], "Error");
}

TEST(PluginResult, WholeResultAndOlderCallbackTexts)
{
    platform::CapturingLog log;
    auto result = TRLPluginResult::messageAsDictionary(1, Value { { "a", 1 } });
    // The whole result is pretty-printed JSON holding status, message and keepCallback.
    auto json = result.toJSONString(log);
    ASSERT_TRUE(json);
    EXPECT_NE(json->find('\n'), std::string::npos); // pretty-printed
    EXPECT_EQ(
        Value::parse(*json), (Value { { "status", 1 }, { "message", { { "a", 1 } } }, { "keepCallback", false } }));
    // Both callback texts embed the same JSON after the quoted callback id and end with a
    // semicolon.
    EXPECT_EQ(result.toSuccessCallbackString("cb", log), "trellis.callbackSuccess('cb'," + *json + ");");
    EXPECT_EQ(result.toErrorCallbackString("cb", log), "trellis.callbackError('cb'," + *json + ");");
    EXPECT_TRUE(log.lines().empty());

    // Verbose logging is a static switch for all results, so it is turned off right after use.
    // Otherwise it would carry over into later tests.
    TRLPluginResult::setVerbose(true);
    result.toJSONString(log);
    TRLPluginResult::setVerbose(false);
    // The pretty-printed text shows its line breaks as escapes: one log line.
    EXPECT_TRUE(log.contains("PluginResult:toJSONString - " + platform::loggable(*json)));

    log.clear();
    // Binary data placed directly inside an array, rather than through the multipart form, cannot
    // be serialized. Both methods then return nullopt and log the error.
    auto broken = TRLPluginResult::messageAsArray(1, Value::array({ Value::binary({ 1 }) }));
    EXPECT_EQ(broken.argumentsAsJSON(log), std::nullopt);
    EXPECT_EQ(broken.toJSONString(log), std::nullopt);
    EXPECT_TRUE(log.containsSubstring("toJSONString error: "));
}

} // namespace
