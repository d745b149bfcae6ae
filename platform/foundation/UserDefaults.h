// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/PrivateFile.h"
#include "platform/foundation/Value.h"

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
    // Loads the file when it exists. A malformed one (truncated, not a JSON
    // object), or one that cannot be read (its user may not read it, or a
    // folder or a link is in its place) counts as empty and is renamed aside
    // to "<file>.unreadable" (or "-2", "-3"...: the rule of every set-aside
    // copy, see `setAsideFile`), so no write replaces it; `loadError` says
    // so, for the caller to log. One that cannot be set aside is never
    // written over (`synchronize` fails). The file's folder is opened here, and kept: the file is
    // read and written through it, never through a link.
    explicit UserDefaults(std::filesystem::path file);

    std::optional<Value> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const; // only a text value
    bool boolean(const std::string& key) const; // false when absent

    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    void registerDefault(const std::string& key, Value value);
    std::optional<Value> registeredDefault(const std::string& key) const;

    // Writes the persistent values to the file (`OpenFolder::writeFile`: a
    // new owner-only file under an unpredictable name in the folder opened at
    // construction, synced, then renamed over it, synced with its folder).
    // Returns whether the write succeeded (a failed sync is a failure; the
    // old file stays).
    bool synchronize();

    const std::filesystem::path& file() const { return m_file; }
    const std::string& loadError() const { return m_loadError; }

private:
    std::filesystem::path m_file;
    std::optional<OpenFolder> m_folder;
    mutable std::mutex m_mutex;
    Value m_values = Value::object();
    Value m_registered = Value::object();
    std::string m_loadError;
    bool m_keepFile = false; // an unreadable file that could not be set aside
};

} // namespace platform
