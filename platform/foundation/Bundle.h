// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The application bundle: a folder with config.xml, Info.plist and www/.
class Bundle {
public:
    // Reads Info.plist when present (an absent or unreadable one gives an
    // empty dictionary).
    explicit Bundle(std::filesystem::path root);

    const std::filesystem::path& path() const { return m_root; }

    // The file "<name>.<type>" (just "<name>" when type is empty) in
    // `subfolder` of the bundle, when it exists as a regular file. A name,
    // type or subfolder that would lead outside the bundle (".." segments,
    // absolute paths, symbolic links pointing out) gives none.
    std::optional<std::filesystem::path> pathForResource(
        std::string_view name, std::string_view type, std::string_view subfolder = {}) const;

    const Value& infoDictionary() const { return m_info; }
    // Why no Info.plist was used (absent, unreadable, malformed, or not a
    // dictionary); none when it was read.
    const std::optional<std::string>& infoPlistError() const { return m_infoError; }
    // A top-level Info.plist value, or none.
    std::optional<Value> objectForInfoDictionaryKey(const std::string& key) const;

private:
    std::filesystem::path m_root;
    Value m_info = Value::object();
    std::optional<std::string> m_infoError;
};

} // namespace platform
