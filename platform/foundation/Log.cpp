// SPDX-License-Identifier: MIT
#include "platform/foundation/Log.h"

#include <algorithm>
#include <fmt/format.h>
#include <cstdio>

namespace platform {

namespace {

// The length of the UTF-8 sequence at `text[i]` and its code point; 0 when
// the bytes there are not one.
std::size_t utf8Sequence(std::string_view text, std::size_t i, char32_t& code)
{
    // Reads bytes as unsigned char so the 0x80-based tests below also work where char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    // ASCII is its own code point; otherwise the lead byte's high bits give the length, e.g. 0xC3
    // starts a 2-byte sequence carrying 5 bits of the code point.
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before any byte past the end is read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values beyond U+10FFFF and
    // UTF-16 surrogates; C3 A9 passes as 0xE9 with length 2.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string loggable(std::string_view value, std::size_t cap)
{
    std::string shown;
    shown.reserve(std::min(value.size(), cap) + 16);
    std::size_t i = 0;
    while (i < value.size()) {
        char32_t code = 0;
        const std::size_t length = utf8Sequence(value, i, code);
        // `cap` counts input bytes, and no sequence is split: with cap 2, "aé" keeps "a" and stops
        // at é since 1 + 2 > 2, leaving "...[2 more bytes]". An invalid byte counts as one.
        if (i + std::max<std::size_t>(length, 1) > cap)
            break;
        if (length == 0) {
            // Only one byte is skipped, so the next byte is examined afresh as a possible lead.
            shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(value[i]));
            i += 1;
            continue;
        }
        switch (code) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            if (code < 0x20 || code == 0x7F)
                shown += fmt::format("\\x{:02x}", static_cast<unsigned>(code));
            else if ((code >= 0x80 && code < 0xA0) || code == 0x2028 || code == 0x2029)
                shown += fmt::format("\\u{{{:04x}}}", static_cast<unsigned>(code));
            else
                shown.append(value.substr(i, length));
        }
        i += length;
    }
    if (i < value.size())
        shown += fmt::format("...[{} more bytes]", value.size() - i);
    return shown;
}

void StderrLog::write(std::string_view line)
{
    // The lock keeps each line and its newline together when threads write at once; the flush
    // makes the line visible before write returns.
    std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace platform
