// SPDX-License-Identifier: MIT
#pragma once

#include "TRLBackupInfo.h"
#include "TRLPlugin.h"
#include "TRLPluginClassTable.h"
#include "platform/Platform.h"
#include "platform/net/UrlRequest.h"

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

class TRLRuntime;

// Web storage backup: keeps a second copy of the web view's local storage and
// WebSQL files (Library/Caches) in Documents/Backups. Changed storage is
// backed up when the application resigns active or terminates; newer backups
// are restored whenever a top-level page load of the host's web view starts.
// The class operations fix, once per start-up, storage locations that older
// configurations left behind.
//
// Every backup, restore and location fix of the plugin runs inside the
// runtime's file operation queue (`TRLRuntime::fileOperations`), so no two of
// them, nor the temporary-directory purge, run at once; the host runs the
// class operations through the same queue. Main-thread paths (page actions,
// page-load restore, the backup when the application exits on suspend) stay
// synchronous and wait for a background backup in progress.
class TRLLocalStorage : public TRLPlugin {
public:
    TRLLocalStorage(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~TRLLocalStorage() override;

    // Registers the class under "TRLLocalStorage" (the application's start-up calls it).
    static void registerClass(TRLPluginClassTable& table);

    // --- Plugin -------------------------------------------------------------
    // Observes will-resign-active, reads "BackupWebStorage" from the settings
    // and builds `backupInfo` (cloud exactly when the value is "cloud").
    void pluginInitialize() override;
    void onAppTerminate() override; // onResignActive
    // A top-level page load of the host's web view starts (before its page
    // can read its storage): restore without a command.
    void pageLoadWillStart();
    const TRLPluginActionTable& actions() const override;

    // Page actions (argument-free). Each copied item sends its own result,
    // status 1 "Backed up: %@" / "Restored: %@" (label) or status 9 "Error in
    // TRLLocalStorage (%@) backup: %@" / "... restore: %@" (label, error), to
    // the command's callback id, and logs it. Items are copied in order; a
    // failure does not stop the items after it.
    void backup(const TRLInvokedUrlCommand& command);
    void restore(const TRLInvokedUrlCommand& command);
    // Without a command: a backup reports nothing; a restore only logs.
    void backup();
    void restore();

    // Backs up changed storage: at once when Info.plist's
    // "UIApplicationExitsOnSuspend" is true; otherwise, when the device
    // multitasks, on the background queue inside a background task.
    void onResignActive();

    bool shouldBackup() const;
    bool shouldRestore() const;
    const std::vector<TRLBackupInfo>& backupInfo() const { return m_backupInfo; }

    // --- Class operations --------------------------------------------------

    // Replaces `destination` by a copy of `source`, keeping modification
    // times. A database file is copied as a store (`platform::copyStore`:
    // one committed state of the source, judged whole, written by SQLite's
    // online backup in the destination's own transaction), so a failure or
    // a crash at any step leaves the old store or the new one, whole. A
    // folder is built as a new folder beside the destination (its databases
    // copied as stores) and renamed over it; when both are
    // folders the copy is a merge: an entry of the source comes only when it
    // should replace its counterpart (`TRLBackupInfo::item`: newer, or a
    // whole database over a damaged or missing one); the rest stays.
    // Errors: a missing source gives domain kTRLLocalStorageErrorDomain,
    // code 1, "%@ file does not exist."; a database source that is not
    // whole, code `kDamagedSourceCode`; otherwise the file system's error.
    static constexpr int kDamagedSourceCode = 2;
    static std::optional<platform::Error> copyFrom(
        const std::filesystem::path& source, const std::filesystem::path& destination);

    // Marks the item as excluded from the system's backup (skip) or clears
    // the mark: the extended attribute "user.trellis.skip-backup". On failure
    // logs "Error excluding %@ from backup %@" (last path component, error).
    static bool addSkipBackupAttributeToItemAtURL(const std::filesystem::path& item, bool skip, platform::Log& log);

    // The three storage items for target folder T and backup folder B, in
    // the order: localStorage database, websql main database, websql
    // databases (a folder).
    static std::vector<TRLBackupInfo> createBackupInfoWithTargetDir(const std::filesystem::path& targetDir,
        const std::filesystem::path& backupDir, bool targetDirNests, bool backupDirNests, bool rename);
    // Where the engine keeps the page's storage for a backup type: exactly
    // "cloud" in Library/WebKit/LocalStorage, any other in Library/Caches
    // (where the location fix moves it, and the backup copies from).
    static std::filesystem::path webStorageFolderWithBackupType(
        std::string_view type, const platform::AppFolders& folders);
    // The web storage folder (Library/Caches) backed up into
    // Documents/Backups (created; excluded from the system backup unless
    // `cloud`): the three items above, then the items of what the real
    // engine keeps there, which it writes instead of websql: the
    // localStorage database's write-ahead log, and the IndexedDB folder.
    static std::vector<TRLBackupInfo> createBackupInfoWithCloudBackup(
        bool cloud, const platform::AppFolders& folders, platform::Log& log);

    // Run once per start-up before the web view exists:
    // verifyAndFixDatabaseLocations, then restoreLegacyDatabaseLocations.
    // Answers what could not be moved: the app must not start then.
    static std::optional<std::string> fixupDatabaseLocationsWithBackupType(
        std::string_view type, platform::Platform& platform);
    // The same, run synchronously inside the runtime's file operation queue:
    // what the host calls before it creates its web view.
    static std::optional<std::string> fixupDatabaseLocationsWithBackupType(std::string_view type, TRLRuntime& runtime);
    // Points the web view's preference keys at the application folder (the
    // preferences file home + "Library/Preferences/<bundle id>.plist").
    static void verifyAndFixDatabaseLocations(platform::Platform& platform);
    // Answers whether it changed the dictionary.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(
        platform::Value& dictionary, const std::filesystem::path& bundlePath);
    // Moves storage that older configurations left in other folders into
    // place. An old copy is removed only when it was not newer than its
    // counterpart or after it was moved; a failed move keeps it, and the
    // answer names the folders and the cause: a run that went on would
    // have the engine start an empty store, newer than the kept copy, and
    // the next start would throw the kept copy away.
    static std::optional<std::string> restoreLegacyDatabaseLocationsWithBackupType(
        std::string_view type, platform::Platform& platform);

private:
    enum class Direction { Backup, Restore };
    // Copies the items that are newer on the source side of `direction`;
    // `command` may be null.
    void copyItems(Direction direction, const TRLInvokedUrlCommand* command);

    std::vector<TRLBackupInfo> m_backupInfo;
};

} // namespace trellis
