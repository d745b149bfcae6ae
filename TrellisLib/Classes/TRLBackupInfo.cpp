// SPDX-License-Identifier: MIT
#include "TRLBackupInfo.h"

#include <optional>
#include <system_error>

namespace trellis {

namespace fs = std::filesystem;

namespace {

std::optional<fs::file_time_type> modificationDate(const fs::path& path)
{
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return time;
}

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
        if (isFolder(entry) && isFolder(counterpart))
            continue;
        if (file(entry, counterpart))
            return true;
    }
    return false;
}

} // namespace trellis
