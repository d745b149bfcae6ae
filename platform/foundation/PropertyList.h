// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Reads an XML property list (dict, array, string, integer, real, true,
// false, date as its text, data as base64 text) into a Value. On failure
// answers none and fills `error` with a one-line description.
//
// With `keepTypes`, a date reads as {kPropertyListDateKey: text} and data as
// {kPropertyListDataKey: base64}, so a writer can put back the same element
// (for editing a property list without changing its other values).
inline constexpr const char* kPropertyListDateKey = "plist:date";
inline constexpr const char* kPropertyListDataKey = "plist:data";
std::optional<Value> parsePropertyList(std::string_view xml, std::string* error = nullptr, bool keepTypes = false);
std::optional<Value> readPropertyListFile(
    const std::filesystem::path& file, std::string* error = nullptr, bool keepTypes = false);

} // namespace platform
