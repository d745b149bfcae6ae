// SPDX-License-Identifier: MIT
#include "TRLJavaScript.h"

#include <fmt/format.h>

namespace trellis {

namespace {

// Length of the valid UTF-8 sequence that starts at `index`, or 0.
std::size_t validSequenceLength(std::string_view text, std::size_t index)
{
    // The cast makes bytes compare as 0 to 255 rather than as signed chars.
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(index);
    std::size_t length = 0;
    unsigned char min = 0x80;
    unsigned char max = 0xBF;
    if (lead < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 fall to the final else and answer 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges refuse overlong forms after E0 and F0, surrogates after
        // ED, and code points beyond U+10FFFF after F4. Leads F5 and above answer 0.
        if (lead == 0xE0)
            min = 0xA0;
        else if (lead == 0xED)
            max = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            min = 0x90;
        else if (lead == 0xF4)
            max = 0x8F;
    } else
        return 0;
    // A sequence cut short by the end of the text is invalid.
    if (index + length > text.size())
        return 0;
    if (byte(index + 1) < min || byte(index + 1) > max)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(index + i) < 0x80 || byte(index + i) > 0xBF)
            return 0;
    }
    return length;
}

std::string quotedLiteral(std::string_view text, char quote)
{
    std::string literal;
    // Only a lower bound, since escapes make the literal longer.
    literal.reserve(text.size() + 2);
    literal.push_back(quote);
    std::size_t index = 0;
    while (index < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[index]);
        switch (c) {
        case '"':
        case '\'':
            // Only the chosen quote is escaped. The other quote is copied as it is.
            if (c == static_cast<unsigned char>(quote)) {
                literal.push_back('\\');
                literal.push_back(quote);
            } else {
                literal.push_back(static_cast<char>(c));
            }
            ++index;
            continue;
        case '\\':
            literal += "\\\\";
            ++index;
            continue;
        case '\n':
            literal += "\\n";
            ++index;
            continue;
        case '\r':
            literal += "\\r";
            ++index;
            continue;
        case '\t':
            literal += "\\t";
            ++index;
            continue;
        case '\b':
            literal += "\\b";
            ++index;
            continue;
        case '\f':
            literal += "\\f";
            ++index;
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            literal += fmt::format("\\u{:04x}", c);
            ++index;
            continue;
        }
        std::size_t length = validSequenceLength(text, index);
        // Only one byte is consumed, so each bad byte becomes its own U+FFFD and decoding picks up
        // again at the next byte.
        if (!length) {
            literal += "\\ufffd";
            ++index;
            continue;
        }
        std::string_view sequence = text.substr(index, length);
        // The separators are valid UTF-8, but older JavaScript engines treat them raw as line ends
        // inside a literal.
        if (sequence == "\xE2\x80\xA8")
            literal += "\\u2028";
        else if (sequence == "\xE2\x80\xA9")
            literal += "\\u2029";
        else
            literal += sequence;
        index += length;
    }
    literal.push_back(quote);
    return literal;
}

} // namespace

std::string TRLJavaScriptStringLiteral(std::string_view text)
{
    return quotedLiteral(text, '"');
}

std::string TRLJavaScriptSingleQuotedStringLiteral(std::string_view text)
{
    return quotedLiteral(text, '\'');
}

} // namespace trellis
