// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

namespace platform {

// The one value type of the system: JSON values (object members keep their
// insertion order), plus binary data for ArrayBuffer payloads. Settings,
// user defaults, property lists, command arguments and plugin results all
// use it.
using Value = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace platform
