// SPDX-License-Identifier: MIT
#include "TRLLocalStorage.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "platform/foundation/PropertyList.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace trellis {

namespace fs = std::filesystem;

bool TRLIsLocalBackupType(std::string_view type)
{
    return type == "local";
}

bool TRLIsCloudBackupType(std::string_view type)
{
    return type == "cloud";
}

namespace {

constexpr const char* kSkipBackupAttribute = "user.trellis.skip-backup";
constexpr const char* kStoreWebDataForBackupKey = "WebKitStoreWebDataForBackup";

platform::Error fileError(const std::error_code& error, const fs::path& path)
{
    return platform::Error { error.category().name(), error.value(),
        fmt::format("{}: '{}'", error.message(), path.string()) };
}

// A path next to `path`, for the new copy or the kept old copy.
fs::path siblingPath(const fs::path& path, std::string_view role)
{
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    return path.parent_path() / fmt::format(".{}.trellis-{}-{:016x}", path.filename().string(), role, generator());
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool existsAtAll(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies `from` (following it when it is a link) to the new path `to`,
// keeping modification times; links below a folder are copied as links.
std::optional<platform::Error> copyTree(const fs::path& from, const fs::path& to, bool followLink = true)
{
    std::error_code error;
    fs::file_status status = followLink ? fs::status(from, error) : fs::symlink_status(from, error);
    if (error)
        return fileError(error, from);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, error);
        return error ? std::optional(fileError(error, to)) : std::nullopt;
    }
    auto time = fs::last_write_time(from, error);
    if (error)
        return fileError(error, from);
    if (fs::is_directory(status)) {
        fs::create_directory(to, from, error);
        if (error)
            return fileError(error, to);
        fs::directory_iterator walk(from, error);
        for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
            if (auto failure = copyTree(walk->path(), to / walk->path().filename(), false))
                return failure;
        }
        if (error)
            return fileError(error, from);
    } else if (fs::is_regular_file(status)) {
        if (!fs::copy_file(from, to, fs::copy_options::none, error))
            return fileError(error ? error : std::make_error_code(std::errc::io_error), from);
    } else
        return fileError(std::make_error_code(std::errc::not_supported), from);
    fs::last_write_time(to, time, error);
    return error ? std::optional(fileError(error, to)) : std::nullopt;
}

// Brings into folder `to` each entry of folder `from` that is newer than its
// counterpart or missing there; newer counterparts and entries only in `to`
// stay.
std::optional<platform::Error> mergeTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::directory_iterator walk(from, error);
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        const fs::path source = walk->path();
        const fs::path target = to / source.filename();
        // A database's journal goes with its database, below.
        if (TRLBackupInfo::isCompanionOfExistingFile(source))
            continue;
        if (isFolder(source) && isFolder(target)) {
            if (auto failure = mergeTree(source, target))
                return failure;
            continue;
        }
        if (!TRLBackupInfo::file(source, target))
            continue;
        std::error_code removeError;
        fs::remove_all(target, removeError);
        if (removeError)
            return fileError(removeError, target);
        if (auto failure = copyTree(source, target, false))
            return failure;
        if (isFolder(source))
            continue;
        // The target's journal belongs to the replaced database: it goes,
        // and the source's comes along.
        const auto sourceCompanions = TRLBackupInfo::companions(source);
        const auto targetCompanions = TRLBackupInfo::companions(target);
        for (std::size_t i = 0; i < sourceCompanions.size(); ++i) {
            fs::remove_all(targetCompanions[i], removeError);
            if (removeError)
                return fileError(removeError, targetCompanions[i]);
            if (existsAtAll(sourceCompanions[i])) {
                if (auto failure = copyTree(sourceCompanions[i], targetCompanions[i], false))
                    return failure;
            }
        }
    }
    return error ? std::optional(fileError(error, from)) : std::nullopt;
}

// Puts the finished copy `staged` in place of `destination`. Files replace
// files with one atomic rename; otherwise the old destination is moved aside
// first and moved back when the new copy cannot take its place.
// Flushes a file, or a folder and everything in it, to the disk.
std::optional<std::error_code> syncTree(const fs::path& item)
{
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(item, error))) {
        for (const auto& entry : fs::directory_iterator(item, error)) {
            if (auto failure = syncTree(entry.path()))
                return failure;
        }
        if (error)
            return error;
    } else if (fs::is_symlink(fs::symlink_status(item, error))) {
        return std::nullopt;
    }
    const int descriptor = ::open(item.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::error_code(errno, std::generic_category());
    const bool synced = ::fsync(descriptor) == 0;
    const int syncError = errno;
    ::close(descriptor);
    if (!synced)
        return std::error_code(syncError, std::generic_category());
    return std::nullopt;
}

// The staged copy reaches the disk before the rename makes it the
// destination, and the rename reaches it with the folder: a crash leaves the
// old copy or the whole new one.
std::optional<platform::Error> replaceWithStaged(const fs::path& staged, const fs::path& destination)
{
    if (auto failure = syncTree(staged)) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        return fileError(*failure, destination);
    }
    struct FolderSync {
        fs::path folder;
        ~FolderSync()
        {
            const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (descriptor >= 0) {
                ::fsync(descriptor);
                ::close(descriptor);
            }
        }
    } folderSync { destination.parent_path() };
    std::error_code error;
    if (!existsAtAll(destination) || (!isFolder(destination) && !isFolder(staged))) {
        fs::rename(staged, destination, error);
        if (error) {
            std::error_code ignored;
            fs::remove_all(staged, ignored);
            return fileError(error, destination);
        }
        return std::nullopt;
    }
    const fs::path kept = siblingPath(destination, "old");
    fs::rename(destination, kept, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        return fileError(error, destination);
    }
    fs::rename(staged, destination, error);
    std::error_code ignored;
    if (error) {
        auto failure = fileError(error, destination);
        std::error_code rollbackError;
        fs::rename(kept, destination, rollbackError);
        fs::remove_all(staged, ignored);
        if (rollbackError)
            failure.localizedDescription += fmt::format(" (the old copy stays at '{}')", kept.string());
        return failure;
    }
    fs::remove_all(kept, ignored);
    return std::nullopt;
}

// Replaces file `destination` and its companions by `source` and its
// companions. The new copies are staged first; the destination's own
// companions are moved aside before the new file takes its place (a
// database never meets another database's journal) and are put back when it
// cannot.
std::optional<platform::Error> copyFileWithCompanions(const fs::path& source, const fs::path& destination)
{
    const auto sourceCompanions = TRLBackupInfo::companions(source);
    const auto destinationCompanions = TRLBackupInfo::companions(destination);
    const fs::path staged = siblingPath(destination, "new");
    std::vector<std::pair<fs::path, fs::path>> stagedCompanions; // staged copy, its place
    auto dropStaged = [&] {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        for (const auto& [copy, place] : stagedCompanions)
            fs::remove_all(copy, ignored);
    };
    std::optional<platform::Error> failure = copyTree(source, staged);
    for (std::size_t i = 0; i < sourceCompanions.size() && !failure; ++i) {
        if (!existsAtAll(sourceCompanions[i]))
            continue;
        stagedCompanions.emplace_back(siblingPath(destinationCompanions[i], "new"), destinationCompanions[i]);
        failure = copyTree(sourceCompanions[i], stagedCompanions.back().first);
        if (!failure) {
            if (auto syncFailure = syncTree(stagedCompanions.back().first))
                failure = fileError(*syncFailure, destinationCompanions[i]);
        }
    }
    if (failure) {
        dropStaged();
        return failure;
    }
    std::vector<std::pair<fs::path, fs::path>> aside; // kept copy, its place
    auto putBack = [&] {
        std::error_code ignored;
        for (const auto& [kept, place] : aside)
            fs::rename(kept, place, ignored);
    };
    for (const fs::path& companion : destinationCompanions) {
        if (!existsAtAll(companion))
            continue;
        std::error_code error;
        const fs::path kept = siblingPath(companion, "old");
        fs::rename(companion, kept, error);
        if (error) {
            putBack();
            dropStaged();
            return fileError(error, companion);
        }
        aside.emplace_back(kept, companion);
    }
    if (auto replaceFailure = replaceWithStaged(staged, destination)) {
        putBack();
        dropStaged();
        return replaceFailure;
    }
    for (const auto& [copy, place] : stagedCompanions) {
        std::error_code error;
        fs::rename(copy, place, error);
        if (error && !failure)
            failure = fileError(error, place);
    }
    std::error_code ignored;
    for (const auto& [kept, place] : aside)
        fs::remove_all(kept, ignored);
    if (failure)
        dropStaged();
    return failure;
}

// A small XML property list writer for the preferences dictionary.
std::string escapeXml(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void writePlistValue(std::string& out, const platform::Value& value, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    // Dates and data read with their types kept go back as the same element.
    if (value.is_object() && value.size() == 1) {
        for (const auto& [tag, key] : { std::pair { "date", platform::kPropertyListDateKey },
                 std::pair { "data", platform::kPropertyListDataKey } }) {
            auto found = value.find(key);
            if (found != value.end() && found->is_string()) {
                out += indent + "<" + tag + ">" + escapeXml(found->get_ref<const std::string&>()) + "</" + tag + ">\n";
                return;
            }
        }
    }
    switch (value.type()) {
    case platform::Value::value_t::object:
        out += indent + "<dict>\n";
        for (const auto& [key, member] : value.items()) {
            out += indent + "\t<key>" + escapeXml(key) + "</key>\n";
            writePlistValue(out, member, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    case platform::Value::value_t::array:
        out += indent + "<array>\n";
        for (const auto& element : value)
            writePlistValue(out, element, depth + 1);
        out += indent + "</array>\n";
        break;
    case platform::Value::value_t::string:
        out += indent + "<string>" + escapeXml(value.get_ref<const std::string&>()) + "</string>\n";
        break;
    case platform::Value::value_t::boolean:
        out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
        break;
    case platform::Value::value_t::number_integer:
    case platform::Value::value_t::number_unsigned:
        out += indent + "<integer>" + value.dump() + "</integer>\n";
        break;
    case platform::Value::value_t::number_float:
        out += indent + "<real>" + value.dump() + "</real>\n";
        break;
    default:
        out += indent + "<string></string>\n";
        break;
    }
}

// Writes atomically: a sibling file, then a rename over the old one.
bool writePropertyListFile(const fs::path& file, const platform::Value& value)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";
    writePlistValue(text, value, 0);
    text += "</plist>\n";
    const fs::path temporary = siblingPath(file, "new");
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.close();
        if (!stream) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace

std::optional<platform::Error> TRLLocalStorage::copyFrom(const fs::path& source, const fs::path& destination)
{
    std::error_code error;
    if (!fs::exists(source, error))
        return platform::Error { kTRLLocalStorageErrorDomain, 1,
            fmt::format("{} file does not exist.", source.string()) };

    const fs::path parent = destination.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, error);
        if (error)
            return fileError(error, parent);
    }

    if (!fs::is_directory(source, error))
        return copyFileWithCompanions(source, destination);
    const fs::path staged = siblingPath(destination, "new");
    std::optional<platform::Error> failure;
    if (isFolder(destination)) {
        failure = copyTree(destination, staged);
        if (!failure)
            failure = mergeTree(source, staged);
    } else
        failure = copyTree(source, staged);
    if (failure) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        return failure;
    }
    return replaceWithStaged(staged, destination);
}

bool TRLLocalStorage::addSkipBackupAttributeToItemAtURL(const fs::path& item, bool skip, platform::Log& log)
{
    int result = skip ? ::setxattr(item.c_str(), kSkipBackupAttribute, "1", 1, 0)
                      : ::removexattr(item.c_str(), kSkipBackupAttribute);
    if (result == 0 || (!skip && errno == ENODATA))
        return true;
    log.format("Error excluding {} from backup {}", item.filename().string(), std::strerror(errno));
    return false;
}

std::vector<TRLBackupInfo> TRLLocalStorage::createBackupInfoWithTargetDir(
    const fs::path& targetDir, const fs::path& backupDir, bool targetDirNests, bool backupDirNests, bool rename)
{
    struct Row {
        const char* label;
        const char* storageName;
        const char* renamedBackup;
    };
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
        items.push_back(std::move(info));
    }
    return items;
}

std::vector<TRLBackupInfo> TRLLocalStorage::createBackupInfoWithCloudBackup(
    bool cloud, const platform::AppFolders& folders, platform::Log& log)
{
    const fs::path backups = folders.documents() / "Backups";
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
    items.push_back(std::move(indexedDB));
    return items;
}

fs::path TRLLocalStorage::webStorageFolderWithBackupType(std::string_view type, const platform::AppFolders& folders)
{
    // Where the location fix leaves each type's storage.
    return TRLIsLocalBackupType(type) ? folders.library() / "Caches" : folders.library() / "WebKit/LocalStorage";
}

void TRLLocalStorage::fixupDatabaseLocationsWithBackupType(std::string_view type, platform::Platform& platform)
{
    verifyAndFixDatabaseLocations(platform);
    restoreLegacyDatabaseLocationsWithBackupType(type, platform);
}

void TRLLocalStorage::fixupDatabaseLocationsWithBackupType(std::string_view type, TRLRuntime& runtime)
{
    runtime.fileOperations().sync([&] { fixupDatabaseLocationsWithBackupType(type, runtime.platform()); });
}

void TRLLocalStorage::verifyAndFixDatabaseLocations(platform::Platform& platform)
{
    const fs::path home = platform.folders.home();
    auto identifier = platform.bundle.objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!identifier || !identifier->is_string())
        return;
    const std::string& name = identifier->get_ref<const std::string&>();
    // The identifier names one file in Library/Preferences, nothing else.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    const fs::path file = home / fmt::format("Library/Preferences/{}.plist", name);
    std::error_code error;
    if (!fs::exists(file, error))
        return;
    // Types kept: the file's other preferences are written back unchanged.
    auto dictionary = platform::readPropertyListFile(file, nullptr, true);
    if (!dictionary || !dictionary->is_object())
        return;
    if (!verifyAndFixDatabaseLocationsWithAppPlistDict(*dictionary, home))
        return;
    bool written = writePropertyListFile(file, *dictionary);
    platform.defaults.synchronize();
    platform.log.format("Fix applied for database locations?: {}", written ? "YES" : "NO");
}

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
        std::error_code error;
        *found = (fs::exists(caches, error) ? caches : bundlePath / "Library/WebKit").string();
        changed = true;
    }
    return changed;
}

void TRLLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(std::string_view type, platform::Platform& platform)
{
    const platform::AppFolders& folders = platform.folders;
    const bool cloud = TRLIsCloudBackupType(type);
    std::vector<TRLBackupInfo> items;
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
    auto indexedDBFrom = [&](fs::path backup) {
        TRLBackupInfo item;
        item.original = indexedDB;
        item.backup = std::move(backup);
        item.label = "IndexedDB databases";
        items.push_back(std::move(item));
    };
    if (cloud) {
        indexedDBFrom(folders.documents() / "Backups/indexeddb.appdata.db");
        indexedDBFrom(webStorageFolderWithBackupType("local", folders) / "IndexedDB");
    } else
        indexedDBFrom(webStorageFolderWithBackupType("cloud", folders) / "IndexedDB");

    for (const TRLBackupInfo& item : items) {
        if (!existsAtAll(item.backup))
            continue;
        if (item.shouldRestore()) {
            platform.log.format(
                "Restoring old webstorage backup. From: '{}' To: '{}'.", item.backup.string(), item.original.string());
            if (auto failure = copyFrom(item.backup, item.original)) {
                // The old copy is the only one with its data: keep it for the next start.
                platform.log.format(
                    "Keeping old webstorage backup: '{}' ({}).", item.backup.string(), failure->localizedDescription);
                continue;
            }
        }
        platform.log.format("Removing old webstorage backup: '{}'.", item.backup.string());
        std::error_code ignored;
        fs::remove_all(item.backup, ignored);
        for (const fs::path& companion : TRLBackupInfo::companions(item.backup))
            fs::remove_all(companion, ignored);
    }
    platform.defaults.set(kStoreWebDataForBackupKey, cloud);
    platform.defaults.synchronize();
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

const TRLPluginActionTable& TRLLocalStorage::actions() const
{
    static const TRLPluginActionTable table = TRLPluginActionTable::of<TRLLocalStorage>({
        { "backup", &TRLLocalStorage::backup },
        { "restore", &TRLLocalStorage::restore },
    });
    return table;
}

void TRLLocalStorage::pluginInitialize()
{
    observe(platform::kApplicationWillResignActiveNotification, nullptr, [this](const auto&) { onResignActive(); });
    std::string type;
    if (auto delegate = commandDelegate()) {
        if (auto settings = delegate->settings())
            type = settings->settingForKey("BackupWebStorage").value_or("");
    }
    platform::Platform& platform = runtime().platform();
    runtime().fileOperations().sync([&] {
        m_backupInfo = createBackupInfoWithCloudBackup(TRLIsCloudBackupType(type), platform.folders, platform.log);
    });
}

void TRLLocalStorage::onAppTerminate()
{
    onResignActive();
}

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
    const std::optional<std::string> callbackId = command ? command->callbackId() : std::nullopt;
    // A backup reports only to a command with a callback id; a restore always
    // logs and sends only where there is a callback id to send to.
    const bool reports = !backingUp || callbackId;
    platform::Log& log = runtime().log();
    std::vector<TRLPluginResult> results;
    runtime().fileOperations().sync([&] {
        for (const TRLBackupInfo& item : m_backupInfo) {
            if (!(backingUp ? item.shouldBackup() : item.shouldRestore()))
                continue;
            auto failure = backingUp ? copyFrom(item.original, item.backup) : copyFrom(item.backup, item.original);
            if (!reports)
                continue;
            std::string message;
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
    if (auto value = platform.bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend")) {
        if (value->is_boolean())
            exitsOnSuspend = value->get<bool>();
        else if (value->is_number())
            exitsOnSuspend = value->get<double>() != 0;
        else if (value->is_string())
            exitsOnSuspend = TRLReadBoolean(value->get_ref<const std::string&>());
    }
    if (exitsOnSuspend) {
        backup();
        return;
    }
    if (!platform.device.isMultitaskingSupported().value_or(false))
        return;

    // The task id is shared by the expiry handler and the backup task; whoever
    // takes it first ends the background task.
    using TaskId = platform::Application::BackgroundTaskId;
    auto taskId = std::make_shared<std::atomic<TaskId>>(platform::Application::kInvalidBackgroundTask);
    platform::Application& application = platform.application;
    platform::Log& log = platform.log;
    auto endTask = [&application, taskId] {
        TaskId id = taskId->exchange(platform::Application::kInvalidBackgroundTask);
        if (id != platform::Application::kInvalidBackgroundTask)
            application.endBackgroundTask(id);
    };
    taskId->store(application.beginBackgroundTask([endTask, &log] {
        endTask();
        log.write("Background task to backup WebSQL/LocalStorage expired.");
    }));

    std::weak_ptr<TRLPlugin> weakThis = weak_from_this();
    platform::Task task = [weakThis, endTask] {
        if (auto plugin = weakThis.lock())
            static_cast<TRLLocalStorage&>(*plugin).backup();
        endTask();
    };
    if (auto delegate = commandDelegate())
        delegate->runInBackground(std::move(task));
    else
        platform.backgroundQueue.submit(std::move(task));
}

} // namespace trellis
