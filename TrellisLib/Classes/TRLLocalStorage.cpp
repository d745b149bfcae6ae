// SPDX-License-Identifier: MIT
#include "TRLLocalStorage.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "platform/foundation/DatabaseFile.h"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <system_error>

// The file work (copying, merging, the skip-backup attribute, the
// preferences file) is in TRLLocalStorageFiles.cpp.

namespace trellis {

namespace fs = std::filesystem;

// Compares the whole view with no trimming or case folding, so " local" and "LOCAL" both answer
// false.
bool TRLIsLocalBackupType(std::string_view type)
{
    return type == "local";
}

bool TRLIsCloudBackupType(std::string_view type)
{
    return type == "cloud";
}

namespace {

// Written at the end of every legacy restore with the cloud flag, so the defaults record which
// type the storage was last placed for.
constexpr const char* kStoreWebDataForBackupKey = "WebKitStoreWebDataForBackup";

// A database file's place holds something that is not a whole store (bytes
// that are no database, a file cut short, a folder): it is set aside, never
// removed. Answers why, when it was. An empty file holds nothing and stays.
std::optional<std::string> setAsideIfDamaged(const fs::path& file, const std::string& label, platform::Log& log)
{
    // Any state other than Damaged, a good store included, answers nullopt and leaves the file
    // where it is.
    const auto judgement = platform::judgeStore(file);
    if (judgement.state != platform::StoreState::Damaged)
        return std::nullopt;
    platform::setAsideStore(file, label, judgement.why, log);
    return judgement.why;
}

// True only for an error of this domain with code kDamagedSourceCode; an empty optional, a missing
// source (code 1) or a file system error all answer false.
bool isDamagedSource(const std::optional<platform::Error>& failure)
{
    return failure && failure->domain == kTRLLocalStorageErrorDomain
        && failure->code == TRLLocalStorage::kDamagedSourceCode;
}

} // namespace

// Builds one item per row: nesting appends WebKit/LocalStorage to that side's folder, and `rename`
// changes only the backup names. For example, target Library nesting, backup Documents/Backups not
// nesting, rename on: Library/WebKit/LocalStorage/Databases.db pairs with
// Documents/Backups/websqlmain.appdata.db.
std::vector<TRLBackupInfo> TRLLocalStorage::createBackupInfoWithTargetDir(
    const fs::path& targetDir, const fs::path& backupDir, bool targetDirNests, bool backupDirNests, bool rename)
{
    struct Row {
        const char* label;
        const char* storageName;
        const char* renamedBackup;
    };
    // The row order is the order of the returned items and so the order in which they are copied
    // and reported.
    static constexpr Row rows[] = {
        { "localStorage database", "file__0.localstorage", "localstorage.appdata.db" },
        { "websql main database", "Databases.db", "websqlmain.appdata.db" },
        { "websql databases", "file__0", "websqldbs.appdata.db" },
    };
    const fs::path nested = "WebKit/LocalStorage";
    const fs::path target = targetDirNests ? targetDir / nested : targetDir;
    const fs::path backup = backupDirNests ? backupDir / nested : backupDir;
    std::vector<TRLBackupInfo> items;
    for (const Row& row : rows) {
        TRLBackupInfo info;
        info.original = target / row.storageName;
        info.backup = backup / (rename ? row.renamedBackup : row.storageName);
        info.label = row.label;
        // Compared as string_view so the text is compared, not the pointers; only the file__0 row
        // is a folder.
        info.folder = row.storageName == std::string_view("file__0");
        items.push_back(std::move(info));
    }
    return items;
}

// Returns four items: the three rows with renamed backups, then IndexedDB. The storage side is
// always the "local" folder (Library/Caches) whatever `cloud` is; `cloud` only decides the
// skip-backup mark on Backups.
std::vector<TRLBackupInfo> TRLLocalStorage::createBackupInfoWithCloudBackup(
    bool cloud, const platform::AppFolders& folders, platform::Log& log)
{
    const fs::path backups = folders.documents() / "Backups";
    // A failure to create the folder is not reported here; copyFrom creates a destination's parent
    // itself before each copy.
    std::error_code ignored;
    fs::create_directories(backups, ignored);
    addSkipBackupAttributeToItemAtURL(backups, !cloud, log);
    const fs::path storage = webStorageFolderWithBackupType("local", folders);
    // The localStorage database's journal, where recent writes sit until the
    // engine folds them into it, goes with the database.
    auto items = createBackupInfoWithTargetDir(storage, backups, false, false, true);
    TRLBackupInfo indexedDB;
    indexedDB.original = storage / "IndexedDB";
    indexedDB.backup = backups / "indexeddb.appdata.db";
    indexedDB.label = "IndexedDB databases";
    indexedDB.folder = true;
    items.push_back(std::move(indexedDB));
    return items;
}

fs::path TRLLocalStorage::webStorageFolderWithBackupType(std::string_view type, const platform::AppFolders& folders)
{
    // Where the location fix leaves each type's storage: it moves it to
    // Library/Caches for every type but exactly "cloud" ("none", "Local"...).
    return TRLIsCloudBackupType(type) ? folders.library() / "WebKit/LocalStorage" : folders.library() / "Caches";
}

// The preferences are fixed first so that their keys point into the application folder before
// storage is moved. Only the restore step gives an answer.
std::optional<std::string> TRLLocalStorage::fixupDatabaseLocationsWithBackupType(
    std::string_view type, platform::Platform& platform)
{
    verifyAndFixDatabaseLocations(platform);
    return restoreLegacyDatabaseLocationsWithBackupType(type, platform);
}

// `sync` runs the work in the file operation queue and waits, which the by-reference capture of
// `failure`, `type` and `runtime` depends on.
std::optional<std::string> TRLLocalStorage::fixupDatabaseLocationsWithBackupType(
    std::string_view type, TRLRuntime& runtime)
{
    std::optional<std::string> failure;
    runtime.fileOperations().sync([&] { failure = fixupDatabaseLocationsWithBackupType(type, runtime.platform()); });
    return failure;
}

// A key that is absent is never added. A string value starting with the bundle path stays; any
// other value, string or not, becomes bundlePath/Library/Caches when that exists, else
// bundlePath/Library/WebKit.
bool TRLLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(
    platform::Value& dictionary, const fs::path& bundlePath)
{
    if (!dictionary.is_object())
        return false;
    const std::string prefix = bundlePath.string();
    bool changed = false;
    for (const char* key : { "WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory" }) {
        auto found = dictionary.find(key);
        if (found == dictionary.end())
            continue;
        if (found->is_string() && found->get_ref<const std::string&>().starts_with(prefix))
            continue;
        const fs::path caches = bundlePath / "Library/Caches";
        // An error from `exists` counts as the folder being missing, which picks Library/WebKit.
        std::error_code error;
        *found = (fs::exists(caches, error) ? caches : bundlePath / "Library/WebKit").string();
        changed = true;
    }
    return changed;
}

std::optional<std::string> TRLLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(
    std::string_view type, platform::Platform& platform)
{
    // Holds only the first failure's message; later failures are logged and leave it unchanged.
    std::optional<std::string> unmoved;
    const platform::AppFolders& folders = platform.folders;
    const bool cloud = TRLIsCloudBackupType(type);
    // What copies cut short by a crash left behind goes first: it only takes
    // room. Folders of databases are looked through.
    const fs::path backups = folders.documents() / "Backups";
    for (const fs::path& folder : { webStorageFolderWithBackupType("local", folders),
             webStorageFolderWithBackupType("cloud", folders), backups, folders.library() })
        platform::removeHalfMadeCopies(folder, platform.log);
    for (const fs::path& folder : { webStorageFolderWithBackupType("local", folders) / "IndexedDB",
             webStorageFolderWithBackupType("cloud", folders) / "IndexedDB", backups / "indexeddb.appdata.db",
             webStorageFolderWithBackupType("local", folders) / "file__0",
             webStorageFolderWithBackupType("cloud", folders) / "file__0", backups / "websqldbs.appdata.db" })
        platform::removeHalfMadeCopies(folder, platform.log, true);
    // Links in the storage's places, which neither the engine nor a copy may
    // follow, are set aside before either reads it.
    for (const fs::path& folder :
        { webStorageFolderWithBackupType("local", folders), webStorageFolderWithBackupType("cloud", folders) }) {
        // Each of the two storage folders is paired with the same renamed Documents/Backups paths,
        // so links are looked for in every original and backup place of both types.
        for (const TRLBackupInfo& item : createBackupInfoWithTargetDir(folder, backups, false, false, true)) {
            platform::setAsideLinks(item.original, item.label, platform.log);
            platform::setAsideLinks(item.backup, item.label, platform.log);
        }
        platform::setAsideLinks(folder / "IndexedDB", "IndexedDB databases", platform.log);
    }
    platform::setAsideLinks(backups / "indexeddb.appdata.db", "IndexedDB databases", platform.log);
    std::vector<TRLBackupInfo> items;
    // For cloud the old copies are the local backup (renamed names) and Library/Caches (storage
    // names), both restored into Library/WebKit/LocalStorage; otherwise
    // Library/Caches/Databases.db is filled from Library/WebKit/LocalStorage/Databases.db and so
    // on.
    if (cloud) {
        items = createBackupInfoWithTargetDir(folders.library(), folders.documents() / "Backups", true, false, true);
        auto caches
            = createBackupInfoWithTargetDir(folders.library(), folders.library() / "Caches", true, false, false);
        items.insert(items.end(), caches.begin(), caches.end());
    } else
        items = createBackupInfoWithTargetDir(folders.library() / "Caches", folders.library(), false, true, false);
    // IndexedDB lives beside localStorage in each type's folder, and in the
    // local backup: it moves with them.
    const fs::path indexedDB = webStorageFolderWithBackupType(cloud ? "cloud" : "local", folders) / "IndexedDB";
    // Appends straight to `items`, so it must run after the list above is built.
    auto indexedDBFrom = [&](fs::path backup) {
        TRLBackupInfo item;
        item.original = indexedDB;
        item.backup = std::move(backup);
        item.label = "IndexedDB databases";
        item.folder = true;
        items.push_back(std::move(item));
    };
    // Cloud takes IndexedDB from the local backup first and then from Library/Caches; a local type
    // takes it only from the cloud folder.
    if (cloud) {
        indexedDBFrom(folders.documents() / "Backups/indexeddb.appdata.db");
        indexedDBFrom(webStorageFolderWithBackupType("local", folders) / "IndexedDB");
    } else
        indexedDBFrom(webStorageFolderWithBackupType("cloud", folders) / "IndexedDB");

    for (const TRLBackupInfo& item : items) {
        std::error_code missing;
        // symlink_status makes a dangling link count as present; a missing old copy is skipped
        // without touching its counterpart.
        if (!fs::exists(fs::symlink_status(item.backup, missing)))
            continue;
        // Folders get no damage check here: they are merged entry by entry by copyFrom.
        if (!item.folder) {
            // A damaged old copy never replaces storage, and is never
            // removed: it is set aside. A damaged store in place gives way
            // to a whole old copy.
            if (setAsideIfDamaged(item.backup, item.label, platform.log))
                continue;
            // A damaged store in place stays when the old copy is not good too, so there is always
            // one copy left.
            if (platform::judgeStore(item.backup).good())
                setAsideIfDamaged(item.original, item.label, platform.log);
        }
        // When the item should not be restored, control goes straight to the removal below.
        if (item.shouldRestore()) {
            platform.log.format(
                "Restoring old webstorage backup. From: '{}' To: '{}'.", item.backup.string(), item.original.string());
            auto failure = copyFrom(item.backup, item.original);
            // A source found damaged during the copy is set aside instead of being removed with
            // the old copies.
            if (isDamagedSource(failure)) {
                platform::setAsideStore(item.backup, item.label, failure->localizedDescription, platform.log);
                continue;
            }
            if (failure) {
                // The old copy is the only one with its data: keep it for the next start.
                platform.log.format(
                    "Keeping old webstorage backup: '{}' ({}).", item.backup.string(), failure->localizedDescription);
                if (!unmoved)
                    unmoved = fmt::format("the web storage in {} could not be moved to {}: {}",
                        item.backup.parent_path().string(), item.original.parent_path().string(),
                        failure->localizedDescription);
                continue;
            }
        }
        // Reached after a successful restore or when no restore was needed.
        platform.log.format("Removing old webstorage backup: '{}'.", item.backup.string());
        std::error_code ignored;
        fs::remove_all(item.backup, ignored);
        // The old copy's companion files go with it; removal errors are ignored.
        for (const fs::path& companion : TRLBackupInfo::companions(item.backup))
            fs::remove_all(companion, ignored);
    }
    // Runs even when `unmoved` is set.
    platform.defaults.set(kStoreWebDataForBackupKey, cloud);
    platform.defaults.synchronize();
    return unmoved;
}

// --- The plugin ------------------------------------------------------------------

TRLLocalStorage::TRLLocalStorage(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

TRLLocalStorage::~TRLLocalStorage() = default;

void TRLLocalStorage::registerClass(TRLPluginClassTable& table)
{
    table.add<TRLLocalStorage>("TRLLocalStorage");
}

// Built once, on the first call; each action name maps to a member taking the invoked command.
const TRLPluginActionTable& TRLLocalStorage::actions() const
{
    static const TRLPluginActionTable table = TRLPluginActionTable::of<TRLLocalStorage>({
        { "backup", &TRLLocalStorage::backup },
        { "restore", &TRLLocalStorage::restore },
    });
    return table;
}

// A missing delegate, settings object or key leaves `type` empty, which is not "cloud" and so
// gives the local layout; "Cloud" counts as local too.
void TRLLocalStorage::pluginInitialize()
{
    observe(platform::kApplicationWillResignActiveNotification, nullptr, [this](const auto&) { onResignActive(); });
    std::string type;
    if (auto delegate = commandDelegate()) {
        if (auto settings = delegate->settings())
            type = settings->settingForKey("BackupWebStorage").value_or("");
    }
    platform::Platform& platform = runtime().platform();
    // Built inside the file queue so no backup or location fix changes the Backups folder while it
    // is created and marked.
    runtime().fileOperations().sync([&] {
        m_backupInfo = createBackupInfoWithCloudBackup(TRLIsCloudBackupType(type), platform.folders, platform.log);
    });
}

// Termination takes the same path as resigning active, including the background task when the
// device multitasks.
void TRLLocalStorage::onAppTerminate()
{
    onResignActive();
}

// Without a command, so results are only logged.
void TRLLocalStorage::pageLoadWillStart()
{
    restore();
}

void TRLLocalStorage::backup(const TRLInvokedUrlCommand& command)
{
    copyItems(Direction::Backup, &command);
}

void TRLLocalStorage::restore(const TRLInvokedUrlCommand& command)
{
    copyItems(Direction::Restore, &command);
}

void TRLLocalStorage::backup()
{
    copyItems(Direction::Backup, nullptr);
}

void TRLLocalStorage::restore()
{
    copyItems(Direction::Restore, nullptr);
}

// Answers false for an empty item list; stops at the first item that needs a backup.
bool TRLLocalStorage::shouldBackup() const
{
    for (const TRLBackupInfo& item : m_backupInfo) {
        if (item.shouldBackup())
            return true;
    }
    return false;
}

bool TRLLocalStorage::shouldRestore() const
{
    for (const TRLBackupInfo& item : m_backupInfo) {
        if (item.shouldRestore())
            return true;
    }
    return false;
}

void TRLLocalStorage::copyItems(Direction direction, const TRLInvokedUrlCommand* command)
{
    const bool backingUp = direction == Direction::Backup;
    // `callbackId` decides both whether a backup reports and whether results are sent at all.
    const std::optional<std::string> callbackId = command ? command->callbackId() : std::nullopt;
    // A backup reports only to a command with a callback id; a restore always
    // logs and sends only where there is a callback id to send to.
    const bool reports = !backingUp || callbackId;
    platform::Log& log = runtime().log();
    // Filled inside the queue and sent only after `sync` returns.
    std::vector<TRLPluginResult> results;
    runtime().fileOperations().sync([&] {
        // One moment for every item, so all dates clamped in this run share it.
        const auto now = fs::file_time_type::clock::now();
        std::error_code ignored;
        for (const TRLBackupInfo& item : m_backupInfo) {
            const fs::path& source = backingUp ? item.original : item.backup;
            const fs::path& destination = backingUp ? item.backup : item.original;
            // An item whose source had links set aside is skipped without any result.
            if (platform::setAsideLinks(source, item.label, log))
                continue;
            // A damaged backup is set aside; the live database is the
            // engine's, and stays where it is until a whole backup replaces it.
            std::optional<platform::Error> failure;
            // Only a restore of a database file is checked first: a damaged backup becomes a
            // failure with kDamagedSourceCode and is reported like any copy error.
            if (!item.folder && !backingUp) {
                if (auto why = setAsideIfDamaged(source, item.label, log))
                    failure = platform::Error { kTRLLocalStorageErrorDomain, kDamagedSourceCode,
                        fmt::format("'{}' is damaged ({})", source.string(), *why) };
            }
            // An item with nothing to copy sends no result.
            if (!failure && !(backingUp ? item.shouldBackup() : item.shouldRestore())) {
                // A clock that went back: a store dated in the future would
                // win over every later write. The live one, which won, becomes
                // now, and its backup no later.
                if (!item.folder && !backingUp) {
                    platform::limitStoreDate(item.original, now);
                    platform::limitStoreDate(item.backup, now - std::chrono::seconds(1));
                }
                if (!item.folder && backingUp) {
                    const auto judgement = platform::judgeStore(item.original);
                    if (judgement.state == platform::StoreState::Damaged)
                        log.format("The {} at '{}' is damaged ({}): not backed up.", item.label, item.original.string(),
                            judgement.why);
                }
                continue;
            }
            // A damaged database in the destination is set aside so the copy does not write over
            // it.
            if (!failure && !item.folder)
                setAsideIfDamaged(destination, item.label, log);
            if (!failure)
                failure = copyFrom(source, destination);
            // The existence test passes over a source that the check above already set aside, so
            // it is not handled twice.
            if (isDamagedSource(failure) && fs::exists(fs::symlink_status(source, ignored))) {
                if (!backingUp)
                    platform::setAsideStore(source, item.label, failure->localizedDescription, log);
                else
                    log.format("The {} at '{}' is damaged ({}): not backed up.", item.label, source.string(),
                        failure->localizedDescription);
            }
            // A backup without a callback id stops here: no log line and no result.
            if (!reports)
                continue;
            std::string message;
            // For example, a failed restore of the first item reads "Error in TRLLocalStorage
            // (localStorage database) restore: ..." and a success reads "Restored: localStorage
            // database".
            if (failure)
                message = fmt::format("Error in TRLLocalStorage ({}) {}: {}", item.label,
                    backingUp ? "backup" : "restore", failure->localizedDescription);
            else
                message = fmt::format("{}: {}", backingUp ? "Backed up" : "Restored", item.label);
            log.write(message);
            results.push_back(TRLPluginResult::messageAsString(
                failure ? TRLPluginResultStatusError : TRLPluginResultStatusOK, std::move(message)));
        }
    });
    // Sent after the copies, outside the queue: a reply may run page script
    // that calls back into this plugin.
    if (!callbackId)
        return;
    // With no delegate, the collected results are dropped.
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    for (const TRLPluginResult& result : results)
        delegate->sendPluginResult(result, callbackId);
}

void TRLLocalStorage::onResignActive()
{
    platform::Platform& platform = runtime().platform();
    bool exitsOnSuspend = false;
    // A boolean is used as is, a number counts when not zero, a string goes through
    // TRLReadBoolean; any other type leaves false.
    if (auto value = platform.bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend")) {
        if (value->is_boolean())
            exitsOnSuspend = value->get<bool>();
        else if (value->is_number())
            exitsOnSuspend = value->get<double>() != 0;
        else if (value->is_string())
            exitsOnSuspend = TRLReadBoolean(value->get_ref<const std::string&>());
    }
    // Runs on the calling thread and waits for the queue.
    if (exitsOnSuspend) {
        backup();
        return;
    }
    // An unknown answer counts as no multitasking: nothing is backed up then.
    if (!platform.device.isMultitaskingSupported().value_or(false))
        return;

    // The task id is shared by the expiry handler and the backup task; whoever
    // takes it first ends the background task.
    using TaskId = platform::Application::BackgroundTaskId;
    // Shared so the expiry handler and the task both reach the same id after this method returns;
    // it starts invalid until the task is begun.
    auto taskId = std::make_shared<std::atomic<TaskId>>(platform::Application::kInvalidBackgroundTask);
    platform::Application& application = platform.application;
    platform::Log& log = platform.log;
    auto endTask = [&application, taskId] {
        // The exchange hands the id to whichever caller comes first; the other sees the invalid id
        // and ends nothing.
        TaskId id = taskId->exchange(platform::Application::kInvalidBackgroundTask);
        if (id != platform::Application::kInvalidBackgroundTask)
            application.endBackgroundTask(id);
    };
    taskId->store(application.beginBackgroundTask([endTask, &log] {
        endTask();
        log.write("Background task to backup WebSQL/LocalStorage expired.");
    }));

    // The task holds only a weak pointer, so a plugin destroyed meanwhile is not backed up and the
    // task still ends.
    std::weak_ptr<TRLPlugin> weakThis = weak_from_this();
    platform::Task task = [weakThis, endTask] {
        if (auto plugin = weakThis.lock())
            static_cast<TRLLocalStorage&>(*plugin).backup();
        endTask();
    };
    // The delegate's background runner is used when there is a delegate; otherwise the platform's
    // background queue.
    if (auto delegate = commandDelegate())
        delegate->runInBackground(std::move(task));
    else
        platform.backgroundQueue.submit(std::move(task));
}

} // namespace trellis
