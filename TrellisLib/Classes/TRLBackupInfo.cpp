// SPDX-License-Identifier: MIT
#include "TRLBackupInfo.h"

#include <optional>
#include <string_view>
#include <system_error>

namespace trellis {

namespace fs = std::filesystem;

namespace {

std::optional<fs::file_time_type> ownDate(const fs::path& path)
{
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return time;
}

// A database's recent writes may live in its journal only: the journal's
// date counts for it.
std::optional<fs::file_time_type> modificationDate(const fs::path& path)
{
    auto time = ownDate(path);
    std::error_code error;
    if (!time || !fs::is_regular_file(path, error))
        return time;
    fs::path journal = path;
    journal += "-wal";
    auto journalTime = ownDate(journal);
    return journalTime && *journalTime > *time ? journalTime : time;
}

constexpr const char* kCompanionSuffixes[] = { "-wal", "-shm" };

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

bool TRLBackupInfo::shouldBackup() const
{
    return item(original, backup);
}

bool TRLBackupInfo::shouldRestore() const
{
    return item(backup, original);
}

bool TRLBackupInfo::file(const fs::path& a, const fs::path& b)
{
    auto dateA = modificationDate(a);
    auto dateB = modificationDate(b);
    if (!dateA)
        return false;
    if (!dateB)
        return true;
    return *dateA > *dateB;
}

std::vector<fs::path> TRLBackupInfo::companions(const fs::path& file)
{
    std::vector<fs::path> result;
    for (const char* suffix : kCompanionSuffixes) {
        fs::path companion = file;
        companion += suffix;
        result.push_back(std::move(companion));
    }
    return result;
}

bool TRLBackupInfo::isCompanionOfExistingFile(const fs::path& path)
{
    const std::string name = path.filename().string();
    for (std::string_view suffix : kCompanionSuffixes) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            std::error_code error;
            return fs::is_regular_file(path.parent_path() / name.substr(0, name.size() - suffix.size()), error);
        }
    }
    return false;
}

bool TRLBackupInfo::item(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (!fs::exists(a, error))
        return false;
    if (!(isFolder(a) && isFolder(b)))
        return file(a, b);

    // Every entry below `a` is visited by this one walk, so a subfolder that
    // has a folder counterpart needs no walk of its own.
    fs::recursive_directory_iterator walk(a, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path entry = walk->path();
        const fs::path counterpart = b / entry.lexically_relative(a);
        if ((isFolder(entry) && isFolder(counterpart)) || isCompanionOfExistingFile(entry))
            continue;
        if (file(entry, counterpart))
            return true;
    }
    return false;
}

} // namespace trellis
