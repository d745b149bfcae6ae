// SPDX-License-Identifier: MIT
#pragma once

#include "TRLBackupInfo.h"
#include "platform/Platform.h"
#include "platform/UrlRequest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// The "BackupWebStorage" types. Both tests are exact and case-sensitive, and
// every caller goes through them so that they cannot drift apart:
// - the host creates the backup plugin only for exactly "local";
// - the location fix and the plugin treat anything but exactly "cloud" as a
//   local backup (so "Local" gets no plugin yet has its storage moved like
//   "local").
bool TRLIsLocalBackupType(std::string_view type);
bool TRLIsCloudBackupType(std::string_view type);

inline constexpr const char* kTRLLocalStorageErrorDomain = "kTRLLocalStorageErrorDomain";

// Web storage backup: keeps a second copy of the web view's local storage and
// WebSQL files in Documents/Backups, and fixes storage locations that older
// configurations left behind.
//
// Callers run every backup, restore and location fix through the runtime's
// file operation queue (TRLFileOperationQueue), so no two of them, nor the
// temporary-directory purge, run at once.
class TRLLocalStorage {
public:
    // --- Class operations --------------------------------------------------

    // Replaces `destination` by a copy of `source`, keeping modification
    // times. The new copy is built next to the destination and renamed over
    // it, so a failure at any step leaves the old destination as it was.
    // When both are folders the copy is a merge: a file of the source is
    // copied only when it is newer than its counterpart or the counterpart is
    // missing; newer files and files only in the destination stay.
    // Errors: a missing source gives domain kTRLLocalStorageErrorDomain,
    // code 1, "%@ file does not exist."; otherwise the file system's error.
    static std::optional<platform::Error> copyFrom(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination);

    // Marks the item as excluded from the system's backup (skip) or clears
    // the mark: the extended attribute "user.trellis.skip-backup". On failure
    // logs "Error excluding %@ from backup %@" (last path component, error).
    static bool addSkipBackupAttributeToItemAtURL(const std::filesystem::path& item, bool skip, platform::Log& log);

    // The three storage items for target folder T and backup folder B, in
    // the order: localStorage database, websql main database, websql
    // databases (a folder).
    static std::vector<TRLBackupInfo> createBackupInfoWithTargetDir(const std::filesystem::path& targetDir,
                                                                    const std::filesystem::path& backupDir,
                                                                    bool targetDirNests, bool backupDirNests,
                                                                    bool rename);
    // Library/Caches backed up into Documents/Backups (created; excluded
    // from the system backup unless `cloud`).
    static std::vector<TRLBackupInfo> createBackupInfoWithCloudBackup(bool cloud, const platform::AppFolders& folders,
                                                                      platform::Log& log);

    // Run once per start-up before the web view exists:
    // verifyAndFixDatabaseLocations, then restoreLegacyDatabaseLocations.
    static void fixupDatabaseLocationsWithBackupType(std::string_view type, platform::Platform& platform);
    // Points the web view's preference keys at the application folder (the
    // preferences file home + "Library/Preferences/<bundle id>.plist").
    static void verifyAndFixDatabaseLocations(platform::Platform& platform);
    // Answers whether it changed the dictionary.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(platform::Value& dictionary,
                                                              const std::filesystem::path& bundlePath);
    // Moves storage that older configurations left in other folders into
    // place. An old copy is removed only when it was not newer than its
    // counterpart or after it was moved; a failed move keeps it.
    static void restoreLegacyDatabaseLocationsWithBackupType(std::string_view type, platform::Platform& platform);
};

}  // namespace trellis
