// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The application's own folders under its data root ("home"): Library,
// Documents and tmp. The constructor creates any that are missing.
class AppFolders {
public:
    explicit AppFolders(std::filesystem::path home);

    const std::filesystem::path& home() const { return m_home; }
    std::filesystem::path library() const { return m_home / "Library"; }
    std::filesystem::path documents() const { return m_home / "Documents"; }
    // The app's own temporary folder, emptied at terminate: a private
    // folder inside tmp, never a folder the user may keep files in (a data
    // root of $HOME must not empty ~/tmp).
    std::filesystem::path temporary() const { return m_home / kTemporaryFolder; }
    static constexpr const char* kTemporaryFolder = "tmp/trellis-app";
    // The web engine's own data (cookies, HSTS, service workers...) and
    // caches, so that no two apps share them.
    std::filesystem::path webKitData() const { return library() / "WebKit"; }
    std::filesystem::path webKitCache() const { return library() / "Caches" / "WebKit"; }
    // The files of the mails handed to the desktop's mail client: kept
    // beyond the run (the client may read them later), not in temporary().
    std::filesystem::path mailAttachments() const { return library() / "Caches" / "Mail"; }

    // The name of an app's data folder: its id when the id is a plain
    // folder name (letters, digits, ".", "_", "-"; not starting with "."),
    // else the bundle folder's name and a digest of its absolute path, so
    // that two bundles in folders of the same name never share one.
    static std::string dataFolderName(const std::optional<std::string>& appId, const std::filesystem::path& bundle);
    // The default data root of the app of that name: "trellis-run/<name>"
    // under the user's XDG data home ($XDG_DATA_HOME, else ~/.local/share).
    static std::filesystem::path defaultHome(const std::string& name);

    // Makes the data root when missing (mode 0700, with its missing
    // parents) and checks that it is the user's own: a root owned by another
    // user is refused ("<home> belongs to <user> (mode 0777), not to you"),
    // and so is one that holds links in the places of the tree the run
    // writes ("<home> holds links the app did not make (<links>): ..."): the
    // app makes none, and neither follows nor removes another's; and so is
    // one inside a folder that another user may change ("<home> is inside
    // <folder> (owner <user>, mode 0777), which other users may change: ..."):
    // another user's folder, or one others may write without the sticky
    // bit, on its path as given or as its links lead. The user's own root
    // that others may use is then made private (0700), through the
    // descriptor that was checked. The root may be a link of the user's
    // choosing. Creates nothing else.
    static std::optional<std::string> claimRoot(const std::filesystem::path& home);

    // Makes every folder the run writes below the root (created missing,
    // mode 0700) and checks that each is a folder the run can write; a link
    // in a folder's place is refused as in `claimRoot`. Answers the first
    // problem, naming the folder ("<home>/Library/Caches is not a folder",
    // "<home> is not writable", "<home> is not writable: no space left on
    // the device").
    // Refuses, too, a disk with less room free than `spaceNeeded` ("<home>
    // has 12 KB free on its disk; a run needs 1056 KB (...)").
    static std::optional<std::string> prepare(const std::filesystem::path& home);
    // What a run needs free on the data folder's disk: `kFreeSpaceMargin`,
    // and room for a copy of each web storage store there.
    static std::uintmax_t spaceNeeded(const std::filesystem::path& home);
    static constexpr std::uintmax_t kFreeSpaceMargin = 1024 * 1024;

    // The root records which app uses it (file ".trellis-app", written as
    // our files are: see `OpenFolder::writeFile`): the first app's name is
    // written; answers the recorded name when it is another.
    static std::optional<std::string> claim(const std::filesystem::path& home, const std::string& name);

private:
    std::filesystem::path m_home;
};

// The lock a run holds on its data folder for its whole life, so that no two
// runs share one: an advisory lock (flock) on the file ".trellis-lock" in
// it, which records the holder's process id. Released when it goes (and
// when the process ends, however it ends).
class DataFolderLock {
public:
    // Another process holds the lock: `problem` says so ("<home> is in use
    // by process <pid>"), and nothing in the folder changed.
    struct Busy {
        std::string problem;
    };
    // Takes the lock. Answers `Busy` when another process holds it, or the
    // problem of a folder where the lock cannot be taken at all ("<home>/
    // .trellis-lock cannot be opened: Read-only file system").
    static std::variant<std::unique_ptr<DataFolderLock>, Busy, std::string> take(const std::filesystem::path& home);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    explicit DataFolderLock(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    int m_descriptor;
};

} // namespace platform
