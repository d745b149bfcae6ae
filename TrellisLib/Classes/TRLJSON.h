// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trellis {

using platform::Bytes;
using platform::Value;

// Parsed JSON nests at most this deep; deeper input is a parse error.
inline constexpr int kMaxJSONDepth = 512;

// --- JSON writing and reading -------------------------------------------
// Writes an array compact (no blanks or line breaks anywhere) and an object
// pretty-printed. Invalid UTF-8 in texts is written as U+FFFD, never thrown.
// A value with no JSON form (binary data anywhere inside) fails: logs
// "NSArray JSONString error: %@" / "NSDictionary JSONString error: %@" and
// answers none.
std::optional<std::string> trl_JSONString(const Value& arrayOrObject, platform::Log& log);
// Whether binary data sits anywhere inside the value (such a value has no
// JSON form). Walks without recursion, however deep the value.
bool TRLValueHoldsBinary(const Value& value);
// Parses text whose top level is an array or an object. On failure logs
// "NSString JSONObject error: %@" and answers none.
std::optional<Value> trl_JSONObject(std::string_view text, platform::Log& log);
// Parses any JSON value at the top level; same failure line.
std::optional<Value> trl_JSONFragment(std::string_view text, platform::Log& log);

// --- Base64 ---------------------------------------------------------------
// Standard alphabet, "=" padding, no line breaks.
std::string TRLBase64EncodeBytes(const std::uint8_t* bytes, std::size_t count);
// Lenient: bytes outside the alphabet are skipped; padding is never required.
Bytes TRLBase64DecodeBytes(const std::uint8_t* bytes, std::size_t count);
std::string trl_base64EncodedString(std::span<const std::uint8_t> bytes);
Bytes trl_dataFromBase64String(std::string_view text);

// --- Dictionary lookups (receiver: a JSON object) ---------------------------
bool existsValue(const Value& dictionary, std::string_view expected, const std::string& key);
// Numbers give their integer part (clamped to the 64-bit range; NaN gives the
// default), booleans 1 or 0, texts their leading decimal integer (clamped);
// null, arrays, objects and an absent key give the default.
std::int64_t integerValueForKey(const Value& dictionary, const std::string& key, std::int64_t defaultValue);
std::int64_t integerValueForKey(const Value& dictionary, const std::string& key, std::int64_t defaultValue,
                                std::int64_t rangeLocation, std::int64_t rangeLength);
// When the key is present, sets each given output to whether its value is of
// that kind (null outputs are skipped); an absent key leaves the outputs as
// they were. Always answers true.
bool typeValueForKey(
    const Value& dictionary, const std::string& key, bool* isArray, bool* isNull, bool* isNumber, bool* isString);
bool valueForKeyIsArray(const Value& dictionary, const std::string& key);
bool valueForKeyIsNull(const Value& dictionary, const std::string& key);
bool valueForKeyIsString(const Value& dictionary, const std::string& key);
bool valueForKeyIsNumber(const Value& dictionary, const std::string& key);  // booleans count as numbers
Value dictionaryWithLowercaseKeys(const Value& dictionary);

// --- Queue operations (receiver: a JSON array) ------------------------------
void enqueue(Value& array, Value element);
std::optional<Value> queueHead(const Value& array);
std::optional<Value> dequeue(Value& array);  // the first element
std::optional<Value> pop(Value& array);      // the first element, as dequeue

// --- Array lookup -----------------------------------------------------------
// The element, or the default for an index out of range or a JSON null.
Value objectAtIndex(const Value& array, std::size_t index, const Value& defaultValue);

// --- Per-install identifier -------------------------------------------------
// The text under "TRLUUID" in the user defaults, created (upper-case UUID) and
// stored at once when absent.
std::string uniqueAppInstanceIdentifier(platform::UserDefaults& defaults);

}  // namespace trellis
