// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// The settings dictionary: config.xml preferences under their lower-cased
// names, with their value texts exactly as written, plus what the host adds
// (the effective web storage backup type). Main thread only.
class TRLSettings {
public:
    // Case-insensitive: the name is lower-cased before the lookup.
    std::optional<std::string> settingForKey(std::string_view name) const;
    void setSetting(std::string value, std::string_view name);
    void removeSetting(std::string_view name);
    const std::map<std::string, std::string>& values() const { return m_values; }

private:
    std::map<std::string, std::string> m_values;
};

// Reading a preference text as a boolean: after blanks (spaces, tabs), one
// optional sign and any run of "0", true exactly when the next character is
// Y, y, T, t or a digit 1-9.
bool TRLReadBoolean(std::string_view text);
// Reading a preference text as a number: the longest leading decimal number
// after blanks (sign, digits, point, exponent), with a point as separator
// whatever the locale; 0 when there is none.
double TRLReadNumber(std::string_view text);
// Reading a text as a signed 64-bit integer the way a leading-number parse
// does: after white space, one optional sign and the digits up to the first
// other character; 0 without digits; clamped to the 64-bit range.
std::int64_t TRLReadInteger(std::string_view text);

std::string TRLLowercase(std::string_view text);  // ASCII lower-casing

}  // namespace trellis
