// SPDX-License-Identifier: MIT
#include "platform/foundation/AsciiText.h"

#include <algorithm>

namespace platform {

char asciiLower(char c)
{
    // Only the 26 bytes 'A' to 'Z' shift; every byte of a UTF-8 sequence lies outside that range
    // whether char is signed or not.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercase(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = asciiLower(c);
    return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The four-iterator form also compares lengths, so "abc" and "ABCD" differ instead of matching
    // on the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace platform
