// SPDX-License-Identifier: MIT
// The property-list reader (a bundle's Info.plist, the preferences file):
// whatever the bytes, it answers a value or a one-line error, and a value it
// answers can be written as JSON. The first byte picks whether types are kept.
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool keepTypes = data[0] & 1;
    const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    auto value = platform::parsePropertyList(xml, &error, keepTypes);
    if (value) {
        (void)value->dump(-1, ' ', false, platform::Value::error_handler_t::replace);
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
