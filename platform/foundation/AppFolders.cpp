// SPDX-License-Identifier: MIT
#include "platform/foundation/AppFolders.h"

#include "platform/foundation/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnerFile = ".trellis-app";

bool isPlainFolderName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (char c : name) {
        if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

constexpr const char* kLockFile = ".trellis-lock";

// Writes and removes a file in `folder`: the only test that also holds for
// root, read-only mounts and access lists. Answers the errno of a failure.
int writeErrorIn(const fs::path& folder)
{
    const fs::path probe = folder / ".trellis-write-check";
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return errno;
    int error = ::write(descriptor, "x", 1) == 1 ? 0 : errno;
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    ::unlink(probe.c_str());
    return error;
}

// The cause of a failed file operation; a full disk in the words a user knows.
std::string causeOf(int error)
{
    return error == ENOSPC ? "no space left on the device" : std::strerror(error);
}

std::string userName(uid_t uid)
{
    if (const passwd* entry = ::getpwuid(uid))
        return entry->pw_name;
    return "user " + std::to_string(uid);
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folders of the tree a run writes below the root.
constexpr const char* kTree[]
    = { "Library", "Library/Caches", "Library/WebKit", "Documents", "tmp", AppFolders::kTemporaryFolder };

// The links in the tree's places: the app makes none, so each is someone
// else's, and the run neither follows nor removes it.
std::optional<std::string> linksInTree(const fs::path& home)
{
    std::string links;
    for (const char* relative : kTree) {
        std::error_code error;
        const fs::path folder = home / relative;
        if (fs::is_symlink(fs::symlink_status(folder, error)))
            links += (links.empty() ? "" : ", ") + folder.string();
    }
    if (links.empty())
        return std::nullopt;
    return home.string() + " holds links the app did not make (" + links
        + "): its tree is the app's own; remove them or choose another folder";
}

// Whether a user other than this one (and root) may move what is in the
// folder of `status`: its owner is another, or it is writable by others
// (or by a group the user shares) without the sticky bit, which keeps each
// entry to its owner.
bool othersMayChange(const struct stat& status)
{
    const uid_t me = ::geteuid();
    if (status.st_uid != 0 && status.st_uid != me)
        return true;
    if (status.st_mode & S_ISVTX)
        return false;
    if (status.st_mode & S_IWOTH)
        return true;
    if (!(status.st_mode & S_IWGRP))
        return false;
    // The user's own group, with no other member, is the user's.
    const group* entry = status.st_gid == ::getegid() ? ::getgrgid(status.st_gid) : nullptr;
    if (!entry)
        return true;
    for (char** member = entry->gr_mem; *member; ++member) {
        if (userName(me) != *member)
            return true;
    }
    return false;
}

// The first folder above `home` (on its path as given, and on the path its
// links lead to) that another user may change: that user could move the
// data folder away while a copy runs and put a link to another in its
// place, and the copy would go there. A careful server refuses its key
// folders below such a folder; so does the run.
std::optional<std::string> unsafeAncestor(const fs::path& home)
{
    std::error_code error;
    std::vector<fs::path> paths { fs::absolute(home, error).lexically_normal() };
    if (auto real = fs::canonical(home, error); !error)
        paths.push_back(real);
    for (const fs::path& path : paths) {
        for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
            struct stat status { };
            if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && othersMayChange(status))
                return home.string() + " is inside " + folder.string() + " (owner " + userName(status.st_uid)
                    + ", mode " + modeText(status.st_mode)
                    + "), which other users may change: one could move the data folder away and put another in "
                      "its place; choose a folder whose parents only you can change";
            if (folder == folder.parent_path())
                break;
        }
    }
    return std::nullopt;
}

// The bytes of the regular files at and below `path` (no link followed).
std::uintmax_t sizeOf(const fs::path& path)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    if (!fs::is_directory(status))
        return 0;
    std::uintmax_t total = 0;
    for (fs::recursive_directory_iterator walk(path, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error)) {
        std::error_code sizeError;
        if (walk->is_regular_file(sizeError) && !walk->is_symlink(sizeError)) {
            const auto size = walk->file_size(sizeError);
            total += sizeError ? 0 : size;
        }
    }
    return total;
}

std::string kilobytes(std::uintmax_t bytes)
{
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

} // namespace

std::uintmax_t AppFolders::spaceNeeded(const fs::path& home)
{
    // A store is copied whole beside itself before it replaces another, and
    // SQLite needs room for its journal: room for each store once more, and
    // the margin for everything else a run writes.
    std::uintmax_t stores = sizeOf(home / "Library/WebKit/LocalStorage") + sizeOf(home / "Documents/Backups");
    for (const char* name : { "file__0.localstorage", "file__0.localstorage-wal", "file__0.localstorage-journal",
             "Databases.db", "Databases.db-wal", "Databases.db-journal", "file__0", "IndexedDB" })
        stores += sizeOf(home / "Library/Caches" / name);
    return kFreeSpaceMargin + stores;
}

AppFolders::AppFolders(fs::path home)
    : m_home(std::move(home))
{
    // A folder that cannot be made shows up later as a failed file operation
    // (trellis-run checks the tree with `prepare` before it starts).
    std::error_code error;
    for (const auto& folder : { library(), documents(), temporary() })
        std::filesystem::create_directories(folder, error);
}

std::string AppFolders::dataFolderName(const std::optional<std::string>& appId, const fs::path& bundle)
{
    if (appId && isPlainFolderName(*appId))
        return *appId;
    std::error_code error;
    fs::path absolute = fs::weakly_canonical(fs::absolute(bundle, error), error);
    if (error)
        absolute = fs::absolute(bundle, error);
    absolute = absolute.lexically_normal();
    if (absolute.filename().empty())
        absolute = absolute.parent_path(); // "app/" is "app"
    std::string base;
    for (char c : absolute.filename().string())
        base += g_ascii_isalnum(c) || c == '.' || c == '_' || c == '-' ? c : '_';
    if (base.empty() || base[0] == '.')
        base = "app" + base;
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, absolute.c_str(), -1);
    std::string name = base.substr(0, 64) + "-" + std::string(digest).substr(0, 16);
    g_free(digest);
    return name;
}

fs::path AppFolders::defaultHome(const std::string& name)
{
    return fs::path(g_get_user_data_dir()) / "trellis-run" / name;
}

std::optional<std::string> AppFolders::claimRoot(const fs::path& home)
{
    std::error_code error;
    // The root's missing parents are made private too.
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(home, error); !p.empty() && !fs::exists(fs::symlink_status(p, error));
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return it->string() + " cannot be made: " + causeOf(errno);
    }
    // Judged and changed through one descriptor: a folder swapped after the
    // check is not the one made private.
    int openError = 0;
    auto root = OpenFolder::open(home, openError, true);
    if (!root)
        return home.string() + (openError == ENOTDIR ? " is not a folder" : " cannot be read: " + causeOf(openError));
    struct stat status { };
    if (::fstat(root->descriptor(), &status) != 0)
        return home.string() + " cannot be read: " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return home.string() + " is not a folder";
    if (status.st_uid != ::geteuid())
        return home.string() + " belongs to " + userName(status.st_uid) + " (mode " + modeText(status.st_mode)
            + "), not to you";
    if (auto links = linksInTree(home))
        return links;
    if (auto ancestor = unsafeAncestor(home))
        return ancestor;
    if ((status.st_mode & 077) != 0 && ::fchmod(root->descriptor(), 0700) != 0)
        return home.string() + " (mode " + modeText(status.st_mode)
            + ") cannot be made private: " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> AppFolders::prepare(const fs::path& home)
{
    if (auto links = linksInTree(home))
        return links;
    std::error_code error;
    std::vector<fs::path> folders { home };
    for (const char* relative : kTree)
        folders.push_back(home / relative);
    for (const fs::path& folder : folders) {
        const std::string name = folder.string() + " ";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return name + "cannot be made: " + causeOf(errno);
        if (folder != home && fs::is_symlink(fs::symlink_status(folder, error)))
            return linksInTree(home).value_or(name + "is a link");
        if (!fs::is_directory(folder, error))
            return name + "is not a folder";
        if (const int writeError = writeErrorIn(folder))
            return name + "is not writable" + (writeError == ENOSPC ? ": " + causeOf(writeError) : std::string());
    }
    // A nearly full disk: the engine would find it cannot write, and start
    // the page on an empty store. The run does not start.
    struct statvfs disk { };
    if (::statvfs(home.c_str(), &disk) == 0) {
        const std::uintmax_t free = std::uintmax_t(disk.f_bavail) * disk.f_frsize;
        const std::uintmax_t needed = spaceNeeded(home);
        if (free < needed)
            return home.string() + " has " + kilobytes(free) + " free on its disk; a run needs " + kilobytes(needed)
                + " (room for its stores to be written and copied)";
    }
    return std::nullopt;
}

std::optional<std::string> AppFolders::claim(const fs::path& home, const std::string& name)
{
    int error = 0;
    auto root = OpenFolder::open(home, error, true);
    if (!root)
        return std::nullopt;
    if (auto text = root->readFile(kOwnerFile, error)) {
        std::string recorded = text->substr(0, text->find('\n'));
        if (!recorded.empty())
            return recorded == name ? std::nullopt : std::optional(recorded);
    }
    root->writeFile(kOwnerFile, name + "\n");
    return std::nullopt;
}

std::variant<std::unique_ptr<DataFolderLock>, DataFolderLock::Busy, std::string> DataFolderLock::take(
    const fs::path& home)
{
    const fs::path file = home / kLockFile;
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return file.string() + " cannot be opened: " + causeOf(errno);
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        std::string holder;
        if (lockError == EWOULDBLOCK) {
            char text[32] {};
            const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
            for (ssize_t i = 0; i < got && g_ascii_isdigit(text[i]); ++i)
                holder += text[i];
        }
        ::close(descriptor);
        if (lockError != EWOULDBLOCK)
            return file.string() + " cannot be locked: " + std::strerror(lockError);
        return Busy { home.string() + " is in use by process " + (holder.empty() ? std::string("(unknown)") : holder) };
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the record; a second run just cannot name us.
    }
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(descriptor));
}

DataFolderLock::~DataFolderLock()
{
    ::close(m_descriptor);
}

} // namespace platform
