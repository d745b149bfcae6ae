// SPDX-License-Identifier: MIT
#include "TRLJSON.h"

#include "TRLSettings.h"
#include "platform/foundation/AsciiText.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace trellis {

namespace {

// --- JSON -----------------------------------------------------------------

// Builds the value through nlohmann's own DOM builder while counting the
// nesting depth; going deeper than kMaxJSONDepth stops the parse with an
// error instead of growing without bound.
class DepthLimitedSax {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<Value>;
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    // The false argument tells the builder not to throw, so a failed parse shows up as a callback
    // returning false or as a discarded result.
    explicit DepthLimitedSax(Value& result)
        : m_builder(result, false)
    {
    }

    // Scalar and key events go straight to the builder. Only the container start and end events
    // change the depth count.
    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    // enter() runs before the builder sees the event, so an object nested too deep is refused
    // before anything is added for it.
    bool start_object(std::size_t elements) { return enter() && m_builder.start_object(elements); }
    bool key(string_t& value) { return m_builder.key(value); }
    bool end_object()
    {
        // Each closing event undoes its opening event's increment, so m_depth is the number of
        // containers open at this point.
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t elements) { return enter() && m_builder.start_array(elements); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    // Keeps the library's message for the log line, then lets the builder stop the parse.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return m_builder.parse_error(position, token, error);
    }

    const std::string& error() const { return m_error; }

private:
    bool enter()
    {
        // The count starts at 0. With a limit of 512, the 512th nested opening passes and the
        // 513th fails, for example at the 513th "[" in a row.
        if (++m_depth > kMaxJSONDepth) {
            m_error = "JSON text nests deeper than " + std::to_string(kMaxJSONDepth) + " levels";
            return false;
        }
        return true;
    }

    Builder m_builder;
    int m_depth = 0;
    std::string m_error;
};

// The code unit of a "\uXXXX" escape starting at `at`; none when there is none.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = platform::hexDigitValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

// JavaScript strings may hold lone surrogates, which JSON.stringify writes
// as "\ud83d" escapes that a strict reader refuses. Each escaped lone
// surrogate becomes "\ufffd" (U+FFFD); everything else is kept. None when the
// text has no escaped surrogate at all (the common case).
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text)
{
    // Stays empty until the first lone surrogate. At that point it copies everything before it,
    // and every later character is appended, so text without one is never copied.
    std::optional<std::string> fixed;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Outside a string only a quote matters, so escapes are looked for only inside string
        // literals. The quote itself falls through and is copied like any other character.
        if (!inString) {
            inString = c == '"';
        } else if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            auto unit = escapedUnit(text, i);
            if (!unit) {
                // A two-character escape ("\\", "\"", ...).
                if (fixed)
                    fixed->append(text.substr(i, 2));
                // Skips the escaped character too, so an escaped quote never ends the string.
                ++i;
                continue;
            }
            std::size_t length = 6;
            bool lone = false;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                auto next = escapedUnit(text, i + 6);
                if (next && *next >= 0xDC00 && *next <= 0xDFFF)
                    length = 12; // a proper pair
                else
                    lone = true;
            } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                // A low surrogate reached here was not the second half of a pair, because pairs
                // are stepped over whole.
                lone = true;
            }
            if (lone) {
                if (!fixed)
                    fixed = std::string(text.substr(0, i));
                *fixed += "\\ufffd";
            } else if (fixed) {
                fixed->append(text.substr(i, length));
            }
            // Together with the loop's ++i, this lands just past the escape or the pair.
            i += length - 1;
            continue;
        }
        if (fixed)
            *fixed += c;
    }
    return fixed;
}

std::optional<Value> parseJSON(std::string_view original, platform::Log& log, bool containersOnly)
{
    // The repair runs before parsing, so the strict parser only ever sees surrogate pairs.
    auto replaced = withLoneSurrogatesReplaced(original);
    std::string_view text = replaced ? std::string_view(*replaced) : original;
    Value result;
    DepthLimitedSax sax(result);
    bool ok = false;
    try {
        // The true argument asks for strict parsing, so anything other than whitespace after the
        // first value is an error.
        ok = Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& error) {
        // The builder raises nothing when told not to; this only catches
        // allocation failures and the like.
        log.format("NSString JSONObject error: {}", error.what());
        return std::nullopt;
    }
    // Failure can show either way: a callback returned false, or the builder marked the result
    // discarded.
    if (!ok || result.is_discarded()) {
        log.format("NSString JSONObject error: {}", sax.error().empty() ? "malformed JSON text" : sax.error());
        return std::nullopt;
    }
    // Numbers, texts, booleans and null parse fine here but are refused when only containers are
    // allowed.
    if (containersOnly && !result.is_structured()) {
        log.write("NSString JSONObject error: JSON text did not start with array or object");
        return std::nullopt;
    }
    return result;
}

// --- Base64 -----------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Alphabet positions run from 0 to 63, so 0xFF can never be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodingTable()
{
    // Every byte starts as "not in the alphabet", then the 64 alphabet characters get their
    // positions.
    std::array<std::uint8_t, 256> table {};
    for (auto& entry : table)
        entry = kNotInAlphabet;
    for (std::uint8_t value = 0; value < 64; ++value)
        table[static_cast<std::uint8_t>(kBase64Alphabet[value])] = value;
    return table;
}

// Built at compile time, so decoding does no setup work.
constexpr std::array<std::uint8_t, 256> kBase64DecodingTable = makeDecodingTable();

// --- Numbers -------------------------------------------------------------------

std::int64_t clampToInteger(double value, std::int64_t nanValue)
{
    // NaN has no integer value, so the caller's fallback is used.
    if (std::isnan(value))
        return nanValue;
    // 2^63 is exactly representable; anything at or above it is out of range.
    constexpr double limit = 9223372036854775808.0;
    // 2^63 and anything larger clamps to the maximum; -2^63 itself passes through and converts
    // exactly.
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    // Truncation goes toward zero: 3.7 gives 3 and -3.7 gives -3.
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

bool TRLValueHoldsBinary(const Value& root)
{
    // Iterative, so that a deeply built value cannot exhaust the stack here.
    std::vector<const Value*> pending { &root };
    // The visiting order does not matter, because the walk returns at the first binary value it
    // finds.
    while (!pending.empty()) {
        const Value* value = pending.back();
        pending.pop_back();
        if (value->is_binary())
            return true;
        if (value->is_structured()) {
            // Iterating an object yields its values, so keys are never pushed.
            for (const auto& element : *value)
                pending.push_back(&element);
        }
    }
    return false;
}

std::optional<std::string> trl_JSONString(const Value& arrayOrObject, platform::Log& log)
{
    bool isObject = arrayOrObject.is_object();
    const char* errorFormat = isObject ? "NSDictionary JSONString error: {}" : "NSArray JSONString error: {}";
    // Checked before dump, so a value with binary data fails here whatever dump would write for
    // it.
    if (TRLValueHoldsBinary(arrayOrObject)) {
        log.format(fmt::runtime(errorFormat), "Invalid type in JSON write (binary data)");
        return std::nullopt;
    }
    try {
        return arrayOrObject.dump(isObject ? 4 : -1, ' ', false, Value::error_handler_t::replace);
    } catch (const std::exception& error) {
        // fmt::runtime is needed because the format string is chosen at run time.
        log.format(fmt::runtime(errorFormat), error.what());
        return std::nullopt;
    }
}

std::optional<Value> trl_JSONObject(std::string_view text, platform::Log& log)
{
    return parseJSON(text, log, true);
}

std::optional<Value> trl_JSONFragment(std::string_view text, platform::Log& log)
{
    return parseJSON(text, log, false);
}

std::string TRLBase64EncodeBytes(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    if (!count)
        return text;
    // Four characters per started group of three bytes, so 5 bytes reserve 8.
    text.reserve((count + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= count; at += 3) {
        // Three bytes form a 24-bit group, cut into four 6-bit alphabet indices.
        std::uint32_t group = (std::uint32_t(bytes[at]) << 16) | (std::uint32_t(bytes[at + 1]) << 8) | bytes[at + 2];
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(kBase64Alphabet[group & 0x3F]);
    }
    std::size_t remaining = count - at;
    // A two-byte tail such as "Ma" (0x4D, 0x61) gives 19, 22 and 4, which is "TWE=".
    if (remaining == 1) {
        // A one-byte tail such as "M" gives 19 and (1<<4)=16, which is "TQ==".
        text.push_back(kBase64Alphabet[bytes[at] >> 2]);
        text.push_back(kBase64Alphabet[(bytes[at] & 0x03) << 4]);
        text.append("==");
    } else if (remaining == 2) {
        text.push_back(kBase64Alphabet[bytes[at] >> 2]);
        text.push_back(kBase64Alphabet[((bytes[at] & 0x03) << 4) | (bytes[at + 1] >> 4)]);
        text.push_back(kBase64Alphabet[(bytes[at + 1] & 0x0F) << 2]);
        text.push_back('=');
    }
    return text;
}

Bytes TRLBase64DecodeBytes(const std::uint8_t* bytes, std::size_t count)
{
    Bytes output;
    if (!count)
        return output;
    // An upper bound: skipped bytes and padding make the output shorter.
    output.reserve((count + 3) / 4 * 3);
    std::uint8_t group[4];
    std::size_t collected = 0;
    for (std::size_t at = 0; at < count; ++at) {
        // Indexing by the raw byte covers all 256 values. "=", whitespace and any other stray byte
        // are skipped, so padding is optional.
        std::uint8_t value = kBase64DecodingTable[bytes[at]];
        if (value == kNotInAlphabet)
            continue;
        group[collected++] = value;
        if (collected == 4) {
            // The casts drop the bits shifted above the eighth, e.g. 22<<4 = 352 keeps only 0x60.
            output.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
            output.push_back(static_cast<std::uint8_t>((group[1] << 4) | (group[2] >> 2)));
            output.push_back(static_cast<std::uint8_t>((group[2] << 6) | group[3]));
            collected = 0;
        }
    }
    // Leftover values: 2 make one byte, 3 make two, and a single one (6 bits) makes none. "TWE"
    // (19, 22, 4) decodes to 0x4D and 0x61.
    if (collected >= 2)
        output.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
    if (collected == 3)
        output.push_back(static_cast<std::uint8_t>((group[1] << 4) | (group[2] >> 2)));
    return output;
}

std::string trl_base64EncodedString(std::span<const std::uint8_t> bytes)
{
    return TRLBase64EncodeBytes(bytes.data(), bytes.size());
}

Bytes trl_dataFromBase64String(std::string_view text)
{
    // Treats the characters as unsigned, so bytes above 0x7F index the table as 128 to 255 rather
    // than as negative numbers.
    return TRLBase64DecodeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool existsValue(const Value& dictionary, std::string_view expected, const std::string& key)
{
    if (!dictionary.is_object())
        return false;
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_string())
        return false;
    // Case is ignored only for ASCII letters. A non-object, a missing key or a non-text value
    // answers false.
    return platform::equalsIgnoringAsciiCase(found->get_ref<const std::string&>(), expected);
}

std::int64_t integerValueForKey(const Value& dictionary, const std::string& key, std::int64_t defaultValue)
{
    if (!dictionary.is_object())
        return defaultValue;
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return defaultValue;
    const Value& value = *found;
    switch (value.type()) {
    case Value::value_t::number_integer:
        return value.get<std::int64_t>();
    case Value::value_t::number_unsigned: {
        // JSON integers above the signed 64-bit maximum are stored unsigned. These clamp to that
        // maximum.
        auto number = value.get<std::uint64_t>();
        constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return number > maximum ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(number);
    }
    case Value::value_t::number_float:
        // Fractions are truncated and out-of-range values clamped, while NaN gives this overload's
        // default.
        return clampToInteger(value.get<double>(), defaultValue);
    case Value::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Value::value_t::string:
        // The default is not passed on for texts. Their reading is left wholly to TRLReadInteger.
        return TRLReadInteger(value.get_ref<const std::string&>());
    default:
        return defaultValue;
    }
}

std::int64_t integerValueForKey(const Value& dictionary, const std::string& key, std::int64_t defaultValue,
    std::int64_t rangeLocation, std::int64_t rangeLength)
{
    // Clamped into [rangeLocation, rangeLength]. With 0 and 10, a value of 15 gives 10 and -2
    // gives 0.
    std::int64_t value = integerValueForKey(dictionary, key, defaultValue);
    if (value < rangeLocation)
        value = rangeLocation;
    // The upper bound is applied second, so if rangeLocation exceeds rangeLength the result is
    // rangeLength.
    if (value > rangeLength)
        value = rangeLength;
    return value;
}

namespace {

// Answers nullptr for a non-object or a missing key. A key holding null gives a pointer to that
// null.
const Value* valueForKey(const Value& dictionary, const std::string& key)
{
    if (!dictionary.is_object())
        return nullptr;
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

} // namespace

bool typeValueForKey(
    const Value& dictionary, const std::string& key, bool* isArray, bool* isNull, bool* isNumber, bool* isString)
{
    const Value* value = valueForKey(dictionary, key);
    if (!value)
        return true;
    if (isArray)
        *isArray = value->is_array();
    if (isNull)
        *isNull = value->is_null();
    if (isNumber)
        *isNumber = value->is_number() || value->is_boolean();
    if (isString)
        *isString = value->is_string();
    return true;
}

bool valueForKeyIsArray(const Value& dictionary, const std::string& key)
{
    const Value* value = valueForKey(dictionary, key);
    return value && value->is_array();
}

// Tells a stored null apart from an absent key, which answers false.
bool valueForKeyIsNull(const Value& dictionary, const std::string& key)
{
    const Value* value = valueForKey(dictionary, key);
    return value && value->is_null();
}

bool valueForKeyIsString(const Value& dictionary, const std::string& key)
{
    const Value* value = valueForKey(dictionary, key);
    return value && value->is_string();
}

bool valueForKeyIsNumber(const Value& dictionary, const std::string& key)
{
    const Value* value = valueForKey(dictionary, key);
    return value && (value->is_number() || value->is_boolean());
}

Value dictionaryWithLowercaseKeys(const Value& dictionary)
{
    Value result = Value::object();
    if (!dictionary.is_object())
        return result;
    // When two keys lowercase to the same text, the one iterated later overwrites the earlier.
    for (const auto& [key, value] : dictionary.items())
        result[TRLLowercase(key)] = value;
    return result;
}

void enqueue(Value& array, Value element)
{
    // A null value becomes an empty array, so a fresh Value works as a queue. Any other non-array
    // is left unchanged and the element is dropped.
    if (array.is_null())
        array = Value::array();
    if (array.is_array())
        array.push_back(std::move(element));
}

std::optional<Value> queueHead(const Value& array)
{
    if (!array.is_array() || array.empty())
        return std::nullopt;
    // Returns a copy. The array is not changed.
    return array.front();
}

std::optional<Value> dequeue(Value& array)
{
    if (!array.is_array() || array.empty())
        return std::nullopt;
    // The head is moved out before erasing. The erase shifts every remaining element down one
    // place.
    Value head = std::move(array.front());
    array.erase(array.begin());
    return head;
}

std::optional<Value> pop(Value& array)
{
    return dequeue(array);
}

Value objectAtIndex(const Value& array, std::size_t index, const Value& defaultValue)
{
    // An element holding null is treated like a missing one.
    if (!array.is_array() || index >= array.size() || array[index].is_null())
        return defaultValue;
    return array[index];
}

std::string uniqueAppInstanceIdentifier(platform::UserDefaults& defaults)
{
    constexpr const char* key = "TRLUUID";
    // Once an identifier is stored, every later call returns it unchanged.
    if (auto stored = defaults.string(key))
        return *stored;

    std::random_device random;
    std::array<std::uint8_t, 16> bytes;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        // Each draw fills four bytes, lowest-order byte first.
        std::uint32_t word = random();
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    // These two lines set the UUID version and variant bits; all other bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string identifier;
    identifier.reserve(36);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 hex digits,
        // 36 characters in all.
        if (at == 4 || at == 6 || at == 8 || at == 10)
            identifier.push_back('-');
        identifier.push_back(hex[bytes[at] >> 4]);
        identifier.push_back(hex[bytes[at] & 0x0F]);
    }
    // Saved and synchronized before returning, so the next call finds it.
    defaults.set(key, identifier);
    defaults.synchronize();
    return identifier;
}

} // namespace trellis
