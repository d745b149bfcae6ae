// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// Persistent key-value settings stored as a JSON file, plus the
// registration domain (values registered at run time, never stored), which
// is looked up after the persistent values. Any thread may use it.
class UserDefaults {
public:
    // Loads the file when it exists; an unreadable file counts as empty (and
    // is logged by the caller's choice through `loadError`).
    explicit UserDefaults(std::filesystem::path file);

    std::optional<Value> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;  // only a text value
    bool boolean(const std::string& key) const;                        // false when absent

    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    void registerDefault(const std::string& key, Value value);
    std::optional<Value> registeredDefault(const std::string& key) const;

    // Writes the persistent values to the file (atomically: a sibling file
    // then a rename). Returns whether the write succeeded.
    bool synchronize();

    const std::filesystem::path& file() const { return m_file; }
    const std::string& loadError() const { return m_loadError; }

private:
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    Value m_values = Value::object();
    Value m_registered = Value::object();
    std::string m_loadError;
};

}  // namespace platform
