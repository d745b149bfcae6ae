// SPDX-License-Identifier: MIT
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DatabaseFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    std::error_code error;
    const auto folder = m_file.parent_path().empty() ? std::filesystem::path(".") : m_file.parent_path();
    int openError = 0;
    m_folder = OpenFolder::open(folder, openError);
    if (!m_folder)
        return;
    auto text = m_folder->readFile(m_file.filename().string(), openError);
    if (!text) {
        if (openError == ENOENT)
            return;
        // A file its user cannot read (another's, or mode 000), or a folder or
        // a link in its place: kept aside like a malformed one, never
        // replaced by the next write.
        const std::string why = openError == EINVAL ? "not a regular file"
            : openError == ELOOP                    ? "a link"
                                                    : std::strerror(openError);
        auto aside = setAsideFile(m_file, error);
        m_keepFile = !aside;
        m_loadError = "unreadable user defaults file " + m_file.string() + " (" + why + ")"
            + (!aside ? " (could not be kept aside: " + error.message() + "; it is not written over)"
                      : "; kept as " + aside->string());
        return;
    }
    Value parsed = Value::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Kept aside, never overwritten by the next write: it may hold the
        // install id and settings someone wants back.
        auto aside = setAsideFile(m_file, error);
        m_keepFile = !aside;
        m_loadError = "malformed user defaults file " + m_file.string()
            + (!aside ? " (could not be kept aside: " + error.message() + "; it is not written over)"
                      : "; kept as " + aside->string());
        return;
    }
    m_values = std::move(parsed);
}

std::optional<Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_values.find(key); found != m_values.end())
        return *found;
    if (auto found = m_registered.find(key); found != m_registered.end())
        return *found;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool UserDefaults::boolean(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        return text == "YES" || text == "yes" || text == "true" || text == "TRUE" || text == "1";
    }
    return false;
}

void UserDefaults::set(const std::string& key, Value value)
{
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
}

void UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
}

void UserDefaults::registerDefault(const std::string& key, Value value)
{
    std::lock_guard lock(m_mutex);
    m_registered[key] = std::move(value);
}

std::optional<Value> UserDefaults::registeredDefault(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_registered.find(key); found != m_registered.end())
        return *found;
    return std::nullopt;
}

bool UserDefaults::synchronize()
{
    // One writer at a time: concurrent synchronize calls must not share the
    // temp file, and the snapshot is taken inside the writer's turn, so the
    // last write always holds the newest values.
    static std::mutex writeMutex;
    std::lock_guard writeLock(writeMutex);
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        // Binary values are not JSON text; they are kept as nlohmann's
        // {"bytes": [...], "subtype": ...} form.
        text = m_values.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    }
    if (m_keepFile)
        return false;
    if (!m_folder) {
        // The folder was missing at construction: made now, and kept.
        std::error_code error;
        const auto folder = m_file.parent_path().empty() ? std::filesystem::path(".") : m_file.parent_path();
        std::filesystem::create_directories(folder, error);
        int openError = 0;
        m_folder = OpenFolder::open(folder, openError);
        if (!m_folder)
            return false;
    }
    return !m_folder->writeFile(m_file.filename().string(), text + "\n");
}

} // namespace platform
