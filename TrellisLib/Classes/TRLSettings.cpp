// SPDX-License-Identifier: MIT
#include "TRLSettings.h"

#include "platform/foundation/AsciiText.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace trellis {

std::optional<std::string> TRLSettings::settingForKey(std::string_view name) const
{
    // setSetting and removeSetting lower-case the name too, so "Fullscreen" and "fullscreen" are
    // one setting.
    auto found = m_values.find(TRLLowercase(name));
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

void TRLSettings::setSetting(std::string value, std::string_view name)
{
    m_values[TRLLowercase(name)] = std::move(value);
}

void TRLSettings::removeSetting(std::string_view name)
{
    m_values.erase(TRLLowercase(name));
}

namespace {

bool isBlank(char c)
{
    // Only spaces and tabs count as blanks for the boolean and number readers; TRLReadInteger also
    // skips newlines and other white space.
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

std::size_t skipDigits(std::string_view text, std::size_t at)
{
    while (at < text.size() && platform::isAsciiDigit(text[at]))
        ++at;
    return at;
}

// The "C" locale, so that the decimal separator is always a point.
locale_t cLocale()
{
    // The locale is made once. If newlocale fails it is null, and TRLReadNumber then falls back to
    // plain strtod.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool TRLReadBoolean(std::string_view text)
{
    std::size_t at = skipBlanks(text, 0);
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    // Leading zeros are skipped: "0001" reads true, while "000" and "-0" read false.
    while (at < text.size() && text[at] == '0')
        ++at;
    if (at == text.size())
        return false;
    char c = text[at];
    // Only this one character decides: "true" and "yes" are true, "no" is false, and "2x" is true.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double TRLReadNumber(std::string_view text)
{
    // Take the longest leading decimal number by hand (no hexadecimal, "inf"
    // or "nan" forms), then convert just that span.
    std::size_t begin = skipBlanks(text, 0);
    std::size_t at = begin;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digitsStart = at;
    at = skipDigits(text, at);
    std::size_t integerDigits = at - digitsStart;
    std::size_t fractionDigits = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t fractionStart = at + 1;
        std::size_t fractionEnd = skipDigits(text, fractionStart);
        fractionDigits = fractionEnd - fractionStart;
        // A point with no digits on either side is not taken, and "." then returns 0.
        if (integerDigits || fractionDigits)
            at = fractionEnd;
    }
    // For example, "abc" and "+" both give 0.
    if (!integerDigits && !fractionDigits)
        return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        std::size_t exponentEnd = skipDigits(text, exponent);
        // The exponent is taken only when digits follow it: "1e" reads as 1, and "1e+5" reads as
        // 100000.
        if (exponentEnd > exponent)
            at = exponentEnd;
    }
    // strtod_l gets only the matched span, so it cannot read further. "0x10" is cut to "0" and
    // gives 0.
    std::string number(text.substr(begin, at - begin));
    if (locale_t locale = cLocale())
        return strtod_l(number.c_str(), nullptr, locale);
    return std::strtod(number.c_str(), nullptr);
}

std::int64_t TRLReadInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()
        && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' || text[at] == '\v'
            || text[at] == '\f'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulate as a negative number so that the 64-bit minimum fits.
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        int digit = text[at] - '0';
        // Digits after saturation are still consumed; the value stays at the minimum.
        if (saturated)
            continue;
        // The test is made before multiplying, with (minimum + digit) / 10 rounded toward zero.
        // With value -922337203685477580, digit 8 passes and gives exactly the minimum, but digit
        // 9 compares against -922337203685477579 and saturates.
        if (value < (minimum + digit) / 10) {
            saturated = true;
            value = minimum;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // A positive number of 9223372036854775808 or more ends at the minimum, which cannot be
    // negated, so it is clamped to the maximum.
    if (value == minimum)
        return std::numeric_limits<std::int64_t>::max();
    return -value;
}

std::string TRLLowercase(std::string_view text)
{
    return platform::asciiLowercase(text);
}

} // namespace trellis
