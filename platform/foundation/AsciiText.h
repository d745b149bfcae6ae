// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace platform {

// ASCII case rules for names that are ASCII by definition (schemes, hosts,
// header names, preference keys): only A-Z and a-z are folded; every other
// byte, UTF-8 sequences included, stays as it is.

char asciiLower(char c);
// A-Z become a-z, every other byte stays.
std::string asciiLowercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// 0-9 only (no locale).
inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace platform
