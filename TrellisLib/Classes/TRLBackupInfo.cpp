// SPDX-License-Identifier: MIT
#include "TRLBackupInfo.h"

#include "platform/foundation/DatabaseFile.h"

#include <optional>
#include <string_view>
#include <system_error>

namespace trellis {

namespace fs = std::filesystem;

namespace {

// A symlink counts as not a folder, even one that points at a folder, because symlink_status does
// not follow it. A missing or unreadable path is not a folder either, and the error code keeps the
// call from throwing.
bool isFolderNotLink(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// A database file in a folder of them: SQLite's header, or a database's name.
bool looksLikeStore(const fs::path& path)
{
    // A store that SQLite finds whole counts at once. Otherwise the path must be present in some
    // state and carry one of the listed extensions, compared case-sensitively, so a damaged
    // "x.sqlite" counts while an absent one does not.
    const auto judgement = platform::judgeStore(path);
    if (judgement.good())
        return true;
    const std::string extension = path.extension().string();
    return judgement.state != platform::StoreState::Absent
        && (extension == ".sqlite3" || extension == ".sqlite" || extension == ".db" || extension == ".localstorage");
}

} // namespace

bool TRLBackupInfo::shouldBackup() const
{
    // Folder items are walked entry by entry through item; a single database goes straight to
    // store.
    return folder ? item(original, backup) : store(original, backup);
}

bool TRLBackupInfo::shouldRestore() const
{
    return folder ? item(backup, original) : store(backup, original);
}

bool TRLBackupInfo::file(const fs::path& a, const fs::path& b)
{
    auto dateA = platform::storeDate(a);
    auto dateB = platform::storeDate(b);
    if (!dateA)
        return false;
    if (!dateB)
        return true;
    return *dateA > *dateB;
}

bool TRLBackupInfo::store(const fs::path& a, const fs::path& b)
{
    // A bad `a` loses even when `b` is bad too, so two damaged stores give false in both
    // directions.
    if (!platform::judgeStore(a).good())
        return false;
    if (!platform::judgeStore(b).good())
        return true;
    return file(a, b);
}

std::vector<fs::path> TRLBackupInfo::companions(const fs::path& file)
{
    return platform::storeCompanions(file);
}

bool TRLBackupInfo::isCompanionOfExistingFile(const fs::path& path)
{
    const std::string name = path.filename().string();
    // The companions of an empty path are the bare suffixes. For "data.db-wal" the suffix "-wal"
    // leaves "data.db", which must be a regular file in the same folder. The first matching suffix
    // decides, and a name no longer than its suffix never matches.
    for (const fs::path& suffix : platform::storeCompanions("")) {
        const std::string text = suffix.string();
        if (name.size() > text.size() && name.ends_with(text)) {
            std::error_code error;
            return fs::is_regular_file(path.parent_path() / name.substr(0, name.size() - text.size()), error);
        }
    }
    return false;
}

bool TRLBackupInfo::item(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // A missing or unreadable `a` never wins.
    if (!fs::exists(fs::symlink_status(a, error)))
        return false;
    if (!(isFolderNotLink(a) && isFolderNotLink(b))) {
        if (fs::is_regular_file(fs::symlink_status(a, error)) && looksLikeStore(a))
            return store(a, b);
        // A database is never replaced by what is not one.
        if (fs::is_regular_file(fs::symlink_status(b, error)) && platform::judgeStore(b).good())
            return false;
        return file(a, b);
    }

    // Every entry below `a` is visited by this one walk, so a subfolder that
    // has a folder counterpart needs no walk of its own.
    fs::recursive_directory_iterator walk(a, error);
    // An error from the walk or its increment ends the loop, and entries not yet visited count as
    // not newer.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path entry = walk->path();
        // Example: with a = /s and entry = /s/x/y.db, the counterpart is b/x/y.db.
        const fs::path counterpart = b / entry.lexically_relative(a);
        // A folder pair needs no verdict, since its contents follow in this walk. A companion
        // whose file is beside it is dated and judged along with that file.
        if ((isFolderNotLink(entry) && isFolderNotLink(counterpart)) || isCompanionOfExistingFile(entry))
            continue;
        // Store rules apply when either side looks like a database, so a plain file in `a` cannot
        // replace a database in `b`. The first entry that is newer ends the walk.
        if (fs::is_regular_file(fs::symlink_status(entry, error))
                    && (looksLikeStore(entry) || looksLikeStore(counterpart))
                ? store(entry, counterpart)
                : file(entry, counterpart))
            return true;
    }
    return false;
}

} // namespace trellis
