// SPDX-License-Identifier: MIT
#include "platform/foundation/AppFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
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

// Writes and removes a file in `folder`: the only test that also holds for
// root, read-only mounts and access lists.
bool canWriteIn(const fs::path& folder)
{
    const fs::path probe = folder / ".trellis-write-check";
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, "x", 1) == 1;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return written;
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

std::optional<std::string> AppFolders::prepare(const fs::path& home)
{
    const AppFolders folders(fs::path {});
    const fs::path below[] = { "", "Library", "Library/Caches", "Library/WebKit", "Documents", "tmp",
        folders.temporary().relative_path() };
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
            return it->string() + " cannot be made: " + std::strerror(errno);
    }
    for (const fs::path& relative : below) {
        const fs::path folder = relative.empty() ? home : home / relative;
        const std::string name = folder.string() + " ";
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return name + "cannot be made: " + std::strerror(errno);
        if (!fs::is_directory(folder, error))
            return name + "is not a folder";
        if (!canWriteIn(folder))
            return name + "is not writable";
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

} // namespace platform
