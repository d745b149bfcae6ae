// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trellis {

// One web storage item (a database file, or a folder of them) and its backup
// copy. A database file is a store as SQLite opens it: its companions
// ("-journal", "-wal", "-shm") belong to it, are dated, judged, copied and
// removed with it, never on their own, and only a regular file is one. A
// plain record; `shouldBackup` / `shouldRestore` decide which of the two
// copies holds the newest good data.
class TRLBackupInfo {
public:
    std::filesystem::path original; // the web view's storage file or folder
    std::filesystem::path backup; // its backup copy
    std::string label; // the item's name in messages
    bool folder = false; // a folder of databases (WebSQL, IndexedDB) rather than one database

    // The original is newer than the backup (`store` for a database file,
    // `item` for a folder).
    bool shouldBackup() const;
    // The backup is newer than the original.
    bool shouldRestore() const;

    // Whether item `a` is newer than item `b`:
    // - `a` does not exist: false;
    // - both are folders: true when some entry below `a` (walked depth first)
    //   is newer than its counterpart below `b`, by the same rule; the
    //   folders' own dates are not compared;
    // - otherwise `file(a, b)`: a file or folder whose counterpart is missing
    //   is newer.
    // In a folder walk a companion whose file is there is judged with it, and
    // a database file (SQLite's header, or a database's name) by `store`.
    static bool item(const std::filesystem::path& a, const std::filesystem::path& b);
    // Modification dates: true when `a` has one and `b` has none, or `a`'s is
    // later than `b`'s. Equal dates, or `a` without a date: false. A path
    // that cannot be read has no date; a file's date is the latest of its
    // own and its journal's or log's.
    static bool file(const std::filesystem::path& a, const std::filesystem::path& b);

    // Whether store `a` should replace store `b`: `a` is whole (see
    // `platform::judgeStore`: SQLite finds it whole, as the engine would),
    // and `b` is not, or `a` is newer by `file`. So a damaged, empty or
    // missing store, or a folder in a store's place, never wins, and a good
    // one always wins over it, whatever the dates.
    static bool store(const std::filesystem::path& a, const std::filesystem::path& b);

    // The companions of database file `file`: `file` + "-journal", "-wal" and "-shm".
    static std::vector<std::filesystem::path> companions(const std::filesystem::path& file);
    // Whether `path` is the companion of a file that exists beside it.
    static bool isCompanionOfExistingFile(const std::filesystem::path& path);
};

} // namespace trellis
