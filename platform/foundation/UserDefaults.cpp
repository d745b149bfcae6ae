// SPDX-License-Identifier: MIT
#include "platform/foundation/UserDefaults.h"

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
    if (!std::filesystem::exists(m_file, error))
        return;
    std::ifstream stream(m_file, std::ios::binary);
    if (!stream) {
        m_loadError = "cannot open " + m_file.string();
        return;
    }
    std::stringstream text;
    text << stream.rdbuf();
    Value parsed = Value::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Kept aside, never overwritten by the next write: it may hold the
        // install id and settings someone wants back.
        std::filesystem::path aside = m_file;
        aside += ".unreadable";
        for (int n = 2; std::filesystem::exists(aside, error) && n < 1000; ++n) {
            aside = m_file;
            aside += ".unreadable-" + std::to_string(n);
        }
        std::filesystem::rename(m_file, aside, error);
        m_loadError = "malformed user defaults file " + m_file.string()
            + (error ? " (could not be kept aside: " + error.message() + ")" : "; kept as " + aside.string());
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
    std::error_code error;
    auto folder = m_file.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    auto temporary = m_file;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream)
            return false;
        stream << text << '\n';
        stream.flush();
        if (!stream) {
            stream.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    // The data reaches the disk before the rename makes it the file.
    bool synced = false;
    if (int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); descriptor >= 0) {
        synced = ::fsync(descriptor) == 0;
        ::close(descriptor);
    }
    if (!synced) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, m_file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    return true;
}

} // namespace platform
