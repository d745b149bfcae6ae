// SPDX-License-Identifier: MIT
// TRLLocalStorage: the file work under the backups — copying and merging
// folders through a staged sibling, companions of database files, the
// skip-backup attribute, and the preferences file the location fix rewrites.
#include "TRLLocalStorage.h"
#include "platform/foundation/DatabaseFile.h"
#include "platform/foundation/PrivateFile.h"
#include "platform/foundation/PropertyList.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace trellis {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSkipBackupAttribute = "user.trellis.skip-backup";

platform::Error fileError(const std::error_code& error, const fs::path& path)
{
    // A full disk is the likely cause of a failed copy: say so, with the folder.
    if (error == std::errc::no_space_on_device)
        return platform::Error { error.category().name(), error.value(),
            fmt::format("no space left on the device of {}", path.parent_path().string()) };
    return platform::Error { error.category().name(), error.value(),
        fmt::format("{}: '{}'", error.message(), path.string()) };
}

std::optional<platform::Error> copyRegularFile(const fs::path& from, const fs::path& to)
{
    if (auto error = platform::copyRegularFile(from, to)) {
        const std::error_code code(*error, std::generic_category());
        std::error_code ignored;
        if (*error != ENOSPC && !fs::exists(fs::symlink_status(to, ignored)))
            return fileError(code, from);
        return fileError(code, to);
    }
    return std::nullopt;
}

bool isFolderNotLink(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool existsAtAll(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies `from` to the new path `to`, keeping modification times: a
// database as a store (`platform::copyStore`, its journal or log folded in,
// so its companions are not copied apart from it), anything else as bytes.
// A link is never followed nor copied: the start sets links in the storage
// aside.
std::optional<platform::Error> copyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::file_status status = fs::symlink_status(from, error);
    if (error)
        return fileError(error, from);
    if (fs::is_symlink(status) || TRLBackupInfo::isCompanionOfExistingFile(from))
        return std::nullopt;
    auto time = fs::last_write_time(from, error);
    if (error)
        return fileError(error, from);
    if (fs::is_directory(status)) {
        fs::create_directory(to, from, error);
        if (error)
            return fileError(error, to);
        fs::directory_iterator walk(from, error);
        for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
            if (auto failure = copyTree(walk->path(), to / walk->path().filename()))
                return failure;
        }
        if (error)
            return fileError(error, from);
    } else if (fs::is_regular_file(status)) {
        if (platform::judgeStore(from).good()) {
            if (auto failure = platform::copyStore(from, to)) {
                if (failure->sourceDamaged)
                    return platform::Error { kTRLLocalStorageErrorDomain, TRLLocalStorage::kDamagedSourceCode,
                        fmt::format("'{}' is damaged ({})", from.string(), failure->message) };
                return platform::Error { std::generic_category().name(), failure->error, failure->message };
            }
            return std::nullopt;
        }
        if (auto failure = copyRegularFile(from, to))
            return failure;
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
        if (isFolderNotLink(source) && isFolderNotLink(target)) {
            if (auto failure = mergeTree(source, target))
                return failure;
            continue;
        }
        if (!TRLBackupInfo::item(source, target))
            continue;
        if (fs::is_regular_file(fs::symlink_status(source, error)) && platform::judgeStore(source).good()) {
            // A database comes as a store: checked, with its journal folded in.
            // What is no whole database in its place (a folder, a damaged
            // one) is never overwritten nor removed: it is set aside.
            if (platform::judgeStore(target).state == platform::StoreState::Damaged) {
                platform::NullLog quiet;
                if (!platform::setAsideStore(target, "database", "no whole database", quiet))
                    return fileError(std::make_error_code(std::errc::file_exists), target);
            }
            if (auto failure = platform::copyStore(source, target)) {
                if (failure->sourceDamaged)
                    continue; // the counterpart stays
                return fileError(std::error_code(failure->error, std::generic_category()), target);
            }
            continue;
        }
        std::error_code removeError;
        fs::remove_all(target, removeError);
        if (removeError)
            return fileError(removeError, target);
        if (auto failure = copyTree(source, target))
            return failure;
        if (isFolderNotLink(source))
            continue;
        // The target's journal belongs to the replaced file: it goes.
        for (const fs::path& companion : TRLBackupInfo::companions(target)) {
            fs::remove_all(companion, removeError);
            if (removeError)
                return fileError(removeError, companion);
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

// Flushes a folder's entries (renames in it) to the disk when it goes.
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
};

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
    const FolderSync folderSync { destination.parent_path() };
    std::error_code error;
    if (!existsAtAll(destination) || (!isFolderNotLink(destination) && !isFolderNotLink(staged))) {
        fs::rename(staged, destination, error);
        if (error) {
            std::error_code ignored;
            fs::remove_all(staged, ignored);
            return fileError(error, destination);
        }
        return std::nullopt;
    }
    const fs::path kept = destination.parent_path() / platform::halfMadeName(destination.filename().string(), true);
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

// Replaces database file `destination` by a checked copy of the store
// `source` (see `platform::copyStore`).
std::optional<platform::Error> copyDatabaseFile(const fs::path& source, const fs::path& destination)
{
    auto failure = platform::copyStore(source, destination);
    if (!failure)
        return std::nullopt;
    if (failure->sourceDamaged)
        return platform::Error { kTRLLocalStorageErrorDomain, TRLLocalStorage::kDamagedSourceCode,
            fmt::format("'{}' is damaged ({})", source.string(), failure->message) };
    return platform::Error { std::generic_category().name(), failure->error, failure->message };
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

// Written as every file of ours is (`platform::OpenFolder::writeFile`): a
// new owner-only file under an unpredictable name in the folder opened
// without following a link, synced, then renamed over the old one.
bool writePropertyListFile(const fs::path& file, const platform::Value& value)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";
    writePlistValue(text, value, 0);
    text += "</plist>\n";
    int error = 0;
    auto folder = platform::OpenFolder::open(file.parent_path(), error);
    return folder && !folder->writeFile(file.filename().string(), text);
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
        return copyDatabaseFile(source, destination);
    const fs::path staged = destination.parent_path() / platform::halfMadeName(destination.filename().string());
    std::optional<platform::Error> failure;
    if (isFolderNotLink(destination)) {
        failure = copyTree(destination, staged);
        if (!failure)
            failure = mergeTree(source, staged);
    } else
        failure = copyTree(source, staged);
    if (failure) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        // The message names the destination, not the half-made copy that went.
        for (std::size_t at; (at = failure->localizedDescription.find(staged.string())) != std::string::npos;)
            failure->localizedDescription.replace(at, staged.string().size(), destination.string());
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

} // namespace trellis
