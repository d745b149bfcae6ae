// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trellis {

// One web storage item (a database file or the WebSQL databases folder) and
// its backup copy. A file's SQLite companions ("-wal", where a database in
// write-ahead mode keeps its recent writes, and "-shm") belong to it: they
// are dated, copied and removed with it, never on their own. A plain record; `shouldBackup` / `shouldRestore` decide
// which of the two copies is newer.
class TRLBackupInfo {
public:
    std::filesystem::path original; // the web view's storage file or folder
    std::filesystem::path backup; // its backup copy
    std::string label; // the item's name in messages

    // The original is newer than the backup (see `item`).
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
    // In a folder walk a companion whose file is there is judged with it.
    static bool item(const std::filesystem::path& a, const std::filesystem::path& b);
    // Modification dates: true when `a` has one and `b` has none, or `a`'s is
    // later than `b`'s. Equal dates, or `a` without a date: false. A path
    // that cannot be read has no date; a file's date is the later of its own
    // and its "-wal" companion's.
    static bool file(const std::filesystem::path& a, const std::filesystem::path& b);

    // The companions of database file `file`: `file` + "-wal" and "-shm".
    static std::vector<std::filesystem::path> companions(const std::filesystem::path& file);
    // Whether `path` is the companion of a file that exists beside it.
    static bool isCompanionOfExistingFile(const std::filesystem::path& path);
};

} // namespace trellis
