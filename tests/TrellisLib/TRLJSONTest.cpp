// SPDX-License-Identifier: MIT
#include "TRLJSON.h"

#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace trellis;

namespace {

// Copies each character as one byte, so the explicit-length string below keeps its NUL byte.
Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Builds depth opening brackets followed by as many closing ones; nested(2) is "[[]]", which nests
// exactly depth arrays.
std::string nested(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Canonical upper-case form: 8-4-4-4-12 hexadecimal digits, version 4,
// RFC 4122 variant.
bool isUpperCaseV4UUID(const std::string& text)
{
    // 36 characters is 32 hexadecimal digits plus four dashes.
    if (text.size() != 36)
        return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        // Dashes sit at 8, 13, 18 and 23, splitting the digits into groups of 8-4-4-4-12; every
        // other position must be 0-9 or upper-case A-F.
        bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // Index 14 is the version digit and index 19 the variant digit, which must be 8, 9, A or B.
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

} // namespace

// --- Base64 -------------------------------------------------------------------

TEST(TRLBase64, EncodesWithPaddingAndNoLineBreaks)
{
    // Each 3-byte group gives 4 characters; one leftover byte gives 2 characters plus "==", two
    // leftover bytes give 3 plus "=", as in "f" -> "Zg==" and "fo" -> "Zm8=".
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string("\xFF\xFE\x00", 3), "//4A" },
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(trl_base64EncodedString(bytesOf(plain)), encoded) << plain;

    // 100 bytes is 34 groups (33 full, one partial), so 34 * 4 = 136 characters; finding no CR or
    // LF shows no line wrapping is added.
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<std::uint8_t>(i * 7);
    std::string text = trl_base64EncodedString(hundred);
    EXPECT_EQ(text.size(), 136u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(TRLBase64, RoundTripsEveryLengthAndByte)
{
    Bytes bytes;
    // Each round checks the current bytes, then appends 255 - length, which wraps past zero
    // through the cast; over 300 lengths every byte value appears and every remainder modulo 3 is
    // tried.
    for (int length = 0; length < 300; ++length) {
        EXPECT_EQ(trl_dataFromBase64String(trl_base64EncodedString(bytes)), bytes) << length;
        bytes.push_back(static_cast<std::uint8_t>(255 - length));
    }
}

TEST(TRLBase64, DecodesLeniently)
{
    // The decoder skips anything outside the alphabet (spaces, line breaks, '=', non-ASCII, '-',
    // '_'), needs no padding, and drops a trailing single character: "Zm9vY" is four characters
    // for "foo" plus a lone 6-bit value that cannot make a byte.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "Zm9v", "foo" },
        { "Zm9v\n", "foo" },
        { "Zm9v====", "foo" },
        { " Z m 9 v ", "foo" },
        { "Zm8=", "fo" },
        { "Zm8", "fo" },
        { "Zg==", "f" },
        { "Zg", "f" },
        { "Z", "" },
        { "Zm9vY", "foo" }, // a lone last value gives nothing
        { "Zm\xC3\xA9"
          "9v",
            "foo" }, // non-ASCII bytes are skipped, later characters still count
        { "\x80\xFF-_.!", "" }, // nothing from the alphabet
        { "", "" },
        { "Zm9v\r\nYmFy", "foobar" },
        { "=Zm=9v", "foo" },
    };
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(trl_dataFromBase64String(text), bytesOf(plain)) << '"' << text << '"';
}

// --- JSON writing and reading -----------------------------------------------------

TEST(TRLJSON, WritesArraysCompactAndObjectsPretty)
{
    // CapturingLog keeps each logged line, so a successful write or read must leave it empty.
    platform::CapturingLog log;
    // Arrays at the top level are written compact even when they hold objects; a top-level object
    // is pretty-printed with four-space indents, and an array inside it is expanded too, as "b"
    // shows.
    EXPECT_EQ(trl_JSONString(Value::array({ "text" }), log), R"(["text"])");
    EXPECT_EQ(trl_JSONString(Value::parse(R"([1, {"a": [true, null], "b": "x y"}, 2.5])"), log),
        R"([1,{"a":[true,null],"b":"x y"},2.5])");
    EXPECT_EQ(trl_JSONString(Value::parse(R"({"a": 1, "b": [2]})"), log),
        "{\n    \"a\": 1,\n    \"b\": [\n        2\n    ]\n}");
    EXPECT_TRUE(log.lines().empty());
}

TEST(TRLJSON, WritesInvalidUTF8AsReplacementCharacters)
{
    platform::CapturingLog log;
    // "\xFF" is not a valid lead byte and the trailing "\xC3" is a cut-off sequence; each becomes
    // U+FFFD (EF BF BD) with nothing logged. The literals are split so that 'b' is not read as
    // another hex digit of the escape.
    Value array = Value::array({ std::string("a\xFF"
                                             "b\xC3") });
    EXPECT_EQ(trl_JSONString(array, log),
        "[\"a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD\"]");
    EXPECT_TRUE(log.lines().empty());
}

TEST(TRLJSON, BinaryDataAnywhereFailsTheWriter)
{
    platform::CapturingLog log;
    Value binary = Value::binary({ 1, 2, 3 });

    // Binary data three levels down still fails the whole write and logs exactly one line, whose
    // prefix names the kind of the top-level value: NSArray here, NSDictionary for the object
    // below.
    EXPECT_FALSE(trl_JSONString(Value::array({ 1, Value::array({ Value::object({ { "data", binary } }) }) }), log));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("NSArray JSONString error: "));

    log.clear();
    EXPECT_FALSE(trl_JSONString(Value::object({ { "data", binary } }), log));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("NSDictionary JSONString error: "));
}

TEST(TRLJSON, ReadsObjectsAndFragments)
{
    platform::CapturingLog log;
    // trl_JSONObject takes an array or object at the top level; trl_JSONFragment below also takes
    // scalars.
    auto batch = trl_JSONObject(R"([["cb1","Device","getInfo",[]]])", log);
    ASSERT_TRUE(batch);
    EXPECT_EQ((*batch)[0][1], "Device");
    auto object = trl_JSONObject(R"({"b":1,"a":2})", log);
    ASSERT_TRUE(object);
    // Keys keep their order in the text rather than being sorted, so "b" comes first.
    EXPECT_EQ(object->begin().key(), "b"); // members keep their order
    EXPECT_EQ(trl_JSONFragment("42", log), Value(42));
    EXPECT_EQ(trl_JSONFragment("\"x\"", log), Value("x"));
    EXPECT_EQ(trl_JSONFragment("null", log), Value(nullptr));
    EXPECT_TRUE(log.lines().empty());
}

TEST(TRLJSON, ReadsLoneSurrogatesAsReplacementCharacters)
{
    // JSON.stringify writes a lone surrogate as an escape; one bad string must
    // not cost the whole batch.
    const std::pair<std::string, std::string> cases[] = {
        { R"(["a\ud83db"])", "a\uFFFDb" },
        { R"(["\udc00"])", "\uFFFD" },
        { R"(["\ud83d\ud83d"])", "\uFFFD\uFFFD" },
        { R"(["\ud83d\ude00"])", "\U0001F600" }, // a proper pair stays
        { R"(["\\ud83d"])", "\\ud83d" }, // an escaped backslash, not an escape
        { R"(["\"\ud83d"])", "\"\uFFFD" },
        { R"(["x\ud83d\n"])", "x\uFFFD\n" },
    };
    // Each case gets its own log, so a log line can be traced to one input.
    for (const auto& [text, expected] : cases) {
        platform::CapturingLog log;
        auto parsed = trl_JSONObject(text, log);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ((*parsed)[0], expected) << text;
        EXPECT_TRUE(log.lines().empty()) << text;
    }
    platform::CapturingLog log;
    // The replacement also applies deep inside a batch and inside an object key, and the first
    // command's lone surrogate does not stop the second from being read.
    auto batch = trl_JSONObject(R"([["c1","S","a",["\ud83d"]],["c2","S","b",[{"k\udfff":1}]]])", log);
    ASSERT_TRUE(batch);
    EXPECT_EQ((*batch)[1][3][0].begin().key(), "k\uFFFD");
}

TEST(TRLJSON, RejectsBadTextWithTheErrorLine)
{
    // Rejected: top-level scalars (the object reader wants a container), empty and cut-off text, a
    // missing value, trailing content, a raw invalid UTF-8 byte, a number beyond double range, a
    // leading zero, and one level past kMaxJSONDepth.
    const std::vector<std::string> objectFailures {
        "42",
        "\"text\"",
        "",
        "[1,",
        "{\"a\":}",
        "[1] 2",
        "[\"\xFF\"]",
        "[1e400]",
        "[01]",
        nested(kMaxJSONDepth + 1),
    };
    for (const auto& text : objectFailures) {
        // Only the first 20 characters are traced, since the nested case is long.
        SCOPED_TRACE(text.substr(0, 20));
        platform::CapturingLog log;
        EXPECT_FALSE(trl_JSONObject(text, log));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: "));
    }
    platform::CapturingLog log;
    // The fragment reader reports failure with the same prefix as the object reader.
    EXPECT_FALSE(trl_JSONFragment("tru", log));
    EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: "));
}

TEST(TRLJSON, BoundsTheNestingDepth)
{
    platform::CapturingLog log;
    // Exactly kMaxJSONDepth levels is still accepted.
    EXPECT_TRUE(trl_JSONObject(nested(kMaxJSONDepth), log));
    EXPECT_TRUE(log.lines().empty());

    // Far deeper input must fail cleanly, not exhaust the stack.
    EXPECT_FALSE(trl_JSONObject(nested(1'000'000), log));
    // 100,000 unclosed "{\"a\":" openings; the expected message is the depth error, not one about
    // the missing end, so depth is reported before the end of the text is reached.
    std::string objects;
    for (int i = 0; i < 100'000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(trl_JSONFragment(objects, log));
    // One line per failing call, two in all, both the same depth message.
    ASSERT_EQ(log.lines().size(), 2u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line, "NSString JSONObject error: JSON text nests deeper than 512 levels");
}

// --- Dictionary lookups -------------------------------------------------------------

TEST(TRLJSON, IntegerValueForKeyReadsEveryKindAndClamps)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles are truncated toward zero (3.9 -> 3, -3.9 -> -3) and booleans give 1 or 0. Strings
    // are read from leading spaces and an optional sign up to the first non-digit (" 42abc" ->
    // 42), with no digits giving 0.
    const std::vector<std::pair<Value, std::int64_t>> cases {
        { 7, 7 },
        { -7, -7 },
        { 3.9, 3 },
        { -3.9, -3 },
        { true, 1 },
        { false, 0 },
        { " 42abc", 42 },
        { "-12", -12 },
        { "+5", 5 },
        { "abc", 0 },
        { "", 0 },
        { "99999999999999999999", max },
        { "-99999999999999999999", min },
        { "9223372036854775807", max },
        { "-9223372036854775808", min },
        { 1e300, max },
        { -1e300, min },
        { inf, max },
        { -inf, min },
        { nan, -1 },
        { 18446744073709551615u, max },
        { 9.2233720368547748e18, 9223372036854774784 },
        { nullptr, -1 },
        { Value::array({ 1 }), -1 },
        { Value::object({ { "a", 1 } }), -1 },
    };
    for (const auto& [value, expected] : cases) {
        Value dictionary = Value::object({ { "key", value } });
        EXPECT_EQ(integerValueForKey(dictionary, "key", -1), expected) << dictionary.dump();
    }
    // A missing key gives the default.
    EXPECT_EQ(integerValueForKey(Value::object(), "key", 17), 17);

    Value small = Value::object({ { "n", 2 } });
    // The five-argument form clamps into [5, 10]: 2 becomes 5, 50 becomes 10, and 7 stays.
    EXPECT_EQ(integerValueForKey(small, "n", 0, 5, 10), 5);
    EXPECT_EQ(integerValueForKey(Value::object({ { "n", 50 } }), "n", 0, 5, 10), 10);
    EXPECT_EQ(integerValueForKey(Value::object({ { "n", 7 } }), "n", 0, 5, 10), 7);
}

TEST(TRLJSON, DictionaryKindTests)
{
    Value dictionary = Value::parse(R"({"a":[1],"n":null,"s":"Yes","i":1,"f":1.5,"b":false,"o":{}})");
    EXPECT_TRUE(valueForKeyIsArray(dictionary, "a"));
    EXPECT_FALSE(valueForKeyIsArray(dictionary, "o"));
    EXPECT_TRUE(valueForKeyIsNull(dictionary, "n"));
    EXPECT_FALSE(valueForKeyIsNull(dictionary, "missing"));
    EXPECT_TRUE(valueForKeyIsString(dictionary, "s"));
    // Booleans and floating values count as numbers, as integers do.
    for (const char* key : { "i", "f", "b" })
        EXPECT_TRUE(valueForKeyIsNumber(dictionary, key)) << key;
    EXPECT_FALSE(valueForKeyIsNumber(dictionary, "s"));
    // existsValue matches a string value without regard to case ("yES" finds "Yes"), but the
    // number 1 does not match the text "1".
    EXPECT_TRUE(existsValue(dictionary, "yES", "s"));
    EXPECT_FALSE(existsValue(dictionary, "1", "i"));

    // All four kinds at once; an absent key leaves the outputs untouched.
    struct Kinds {
        bool array, null, number, string;
    };
    const std::pair<const char*, Kinds> kinds[] = {
        { "a", { true, false, false, false } },
        { "n", { false, true, false, false } },
        { "b", { false, false, true, false } },
        { "s", { false, false, false, true } },
        { "missing", { true, true, true, true } },
    };
    for (const auto& [key, expected] : kinds) {
        // The flags start true, so the "missing" case proves an absent key leaves them untouched;
        // a present key sets all four, exactly one of them true. The call returns true either way.
        Kinds seen { true, true, true, true };
        EXPECT_TRUE(typeValueForKey(dictionary, key, &seen.array, &seen.null, &seen.number, &seen.string));
        EXPECT_EQ(seen.array, expected.array) << key;
        EXPECT_EQ(seen.null, expected.null) << key;
        EXPECT_EQ(seen.number, expected.number) << key;
        EXPECT_EQ(seen.string, expected.string) << key;
    }
    // Null output pointers are accepted.
    EXPECT_TRUE(typeValueForKey(dictionary, "s", nullptr, nullptr, nullptr, nullptr));

    // Only the keys are lower-cased; the values stay as they were.
    Value lower = dictionaryWithLowercaseKeys(Value::parse(R"({"AdId":"x","isTesting":true})"));
    EXPECT_EQ(lower, Value::parse(R"({"adid":"x","istesting":true})"));
}

// --- Queue and array helpers -------------------------------------------------------

TEST(TRLJSON, QueueTakesFromTheFront)
{
    Value queue = Value::array({ 1, 2, 3 });
    // pop and dequeue both take from the front; queueHead reads the front without removing it, and
    // enqueue appends at the back.
    EXPECT_EQ(pop(queue), Value(1));
    EXPECT_EQ(queue, Value::array({ 2, 3 }));
    EXPECT_EQ(queueHead(queue), Value(2));
    enqueue(queue, 4);
    EXPECT_EQ(dequeue(queue), Value(2));
    EXPECT_EQ(dequeue(queue), Value(3));
    EXPECT_EQ(dequeue(queue), Value(4));
    // An empty queue gives an empty result from dequeue and queueHead.
    EXPECT_FALSE(dequeue(queue));
    EXPECT_FALSE(queueHead(queue));

    Value array = Value::array({ "a", nullptr });
    // objectAtIndex gives the default both for a null element and for an index past the end.
    EXPECT_EQ(objectAtIndex(array, 0, "d"), Value("a"));
    EXPECT_EQ(objectAtIndex(array, 1, "d"), Value("d"));
    EXPECT_EQ(objectAtIndex(array, 2, "d"), Value("d"));
}

// --- Per-install identifier ------------------------------------------------------------

TEST(TRLJSON, UniqueAppInstanceIdentifierIsCreatedOnceAndStored)
{
    platform::TemporaryFolder folder;
    auto file = folder.path() / "defaults.json";
    std::string identifier;
    {
        platform::UserDefaults defaults(file);
        // The first call creates and stores an identifier; the second call, on the same defaults,
        // returns the stored one rather than making a new one.
        identifier = uniqueAppInstanceIdentifier(defaults);
        EXPECT_TRUE(isUpperCaseV4UUID(identifier)) << identifier;
        EXPECT_EQ(uniqueAppInstanceIdentifier(defaults), identifier);
    }
    // Written at once: a fresh reading of the file sees it.
    platform::UserDefaults reread(file);
    // The identifier is kept under the "TRLUUID" key, and a new UserDefaults on the same file
    // returns it.
    EXPECT_EQ(reread.string("TRLUUID"), identifier);
    EXPECT_EQ(uniqueAppInstanceIdentifier(reread), identifier);
}
