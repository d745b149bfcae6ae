// SPDX-License-Identifier: MIT
#include "platform/foundation/AppFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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

} // namespace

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
    struct stat status { };
    if (::stat(home.c_str(), &status) != 0)
        return home.string() + " cannot be read: " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return home.string() + " is not a folder";
    if (status.st_uid != ::geteuid())
        return home.string() + " belongs to " + userName(status.st_uid) + " (mode " + modeText(status.st_mode)
            + "), not to you";
    if ((status.st_mode & 077) != 0 && ::chmod(home.c_str(), 0700) != 0)
        return home.string() + " (mode " + modeText(status.st_mode) + ") cannot be made private: " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> AppFolders::prepare(const fs::path& home, std::vector<std::string>* removedLinks)
{
    const fs::path below[] = { "", "Library", "Library/Caches", "Library/WebKit", "Documents", "tmp",
        kTemporaryFolder };
    std::error_code error;
    for (const fs::path& relative : below) {
        const fs::path folder = relative.empty() ? home : home / relative;
        const std::string name = folder.string() + " ";
        // The tree below the root is the run's own: a link there goes.
        if (!relative.empty() && fs::is_symlink(fs::symlink_status(folder, error))) {
            if (::unlink(folder.c_str()) != 0)
                return name + "is a link that cannot be removed: " + std::strerror(errno);
            if (removedLinks)
                removedLinks->push_back(folder.string());
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return name + "cannot be made: " + causeOf(errno);
        if (!fs::is_directory(folder, error))
            return name + "is not a folder";
        if (const int writeError = writeErrorIn(folder))
            return name + "is not writable" + (writeError == ENOSPC ? ": " + causeOf(writeError) : std::string());
    }
    return std::nullopt;
}

std::optional<std::string> AppFolders::claim(const fs::path& home, const std::string& name)
{
    const fs::path file = home / kOwnerFile;
    std::ifstream in(file);
    std::string recorded;
    if (in && std::getline(in, recorded) && !recorded.empty())
        return recorded == name ? std::nullopt : std::optional(recorded);
    std::ofstream out(file, std::ios::trunc);
    out << name << '\n';
    return std::nullopt;
}

std::variant<std::unique_ptr<DataFolderLock>, std::string> DataFolderLock::take(const fs::path& home)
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
        return home.string() + " is in use by process " + (holder.empty() ? std::string("(unknown)") : holder);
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
