// SPDX-License-Identifier: MIT
// Parses arbitrary bytes as JSON; a value that parses must write and read
// back to itself. The raw bytes are also written as a text value, which must
// never throw whatever their encoding.
#include "TRLJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::NullLog log;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = trellis::trl_JSONFragment(text, log)) {
        auto written = trellis::trl_JSONString(trellis::Value::array({ *value }), log);
        if (!written)
            __builtin_trap();
        auto reread = trellis::trl_JSONObject(*written, log);
        if (!reread || *reread != trellis::Value::array({ *value }))
            __builtin_trap();
        if (value->is_object() && !trellis::trl_JSONString(*value, log))
            __builtin_trap();
    }
    if (!trellis::trl_JSONString(trellis::Value::array({ std::string(text) }), log))
        __builtin_trap();
    return 0;
}
