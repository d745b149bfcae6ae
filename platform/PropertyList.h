// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads an XML property list (dict, array, string, integer, real, true,
// false, date as its text, data as base64 text) into a Value. On failure
// answers none and fills `error` with a one-line description.
std::optional<Value> parsePropertyList(std::string_view xml, std::string* error = nullptr);
std::optional<Value> readPropertyListFile(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace platform
