// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace trellis {

// One web storage item (a database file or the WebSQL databases folder) and
// its backup copy. A plain record; `shouldBackup` / `shouldRestore` decide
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
    static bool item(const std::filesystem::path& a, const std::filesystem::path& b);
    // Modification dates: true when `a` has one and `b` has none, or `a`'s is
    // later than `b`'s. Equal dates, or `a` without a date: false. A path
    // that cannot be read has no date.
    static bool file(const std::filesystem::path& a, const std::filesystem::path& b);
};

} // namespace trellis
