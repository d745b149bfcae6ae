// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the config.xml reader, then reads every collected
// preference as a boolean and a number the way the host does.
#include "TRLConfigParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::NullLog log;
    trellis::TRLConfigParser parser;
    bool ok = parser.parseText(std::string_view(reinterpret_cast<const char*>(data), size), log);
    if (ok == parser.parseError().has_value())
        __builtin_trap();
    for (const auto& [name, value] : parser.settings()->values()) {
        if (trellis::TRLLowercase(name) != name)
            __builtin_trap();
        (void)trellis::TRLReadBoolean(value);
        (void)trellis::TRLReadNumber(value);
    }
    if (parser.whitelistHosts().size() < 3)
        __builtin_trap();
    return 0;
}
