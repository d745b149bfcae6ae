// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
    std::filesystem::path temporary() const { return m_home / "tmp" / "trellis-app"; }
    // The web engine's own data (cookies, HSTS, service workers...) and
    // caches, so that no two apps share them.
    std::filesystem::path webKitData() const { return library() / "WebKit"; }
    std::filesystem::path webKitCache() const { return library() / "Caches" / "WebKit"; }

    // The name of an app's data folder: its id when the id is a plain
    // folder name (letters, digits, ".", "_", "-"; not starting with "."),
    // else the bundle folder's name and a digest of its absolute path, so
    // that two bundles in folders of the same name never share one.
    static std::string dataFolderName(const std::optional<std::string>& appId, const std::filesystem::path& bundle);
    // The default data root of the app of that name: "trellis-run/<name>"
    // under the user's XDG data home ($XDG_DATA_HOME, else ~/.local/share).
    static std::filesystem::path defaultHome(const std::string& name);

    // Makes the data root and every folder the run writes below it
    // (created missing, mode 0700) and checks that each is a folder the run
    // can write. Answers the first problem, naming the folder
    // ("<home>/Library/Caches is not a folder", "<home> is not writable").
    static std::optional<std::string> prepare(const std::filesystem::path& home);

    // The root records which app uses it (file ".trellis-app"): the first
    // app's name is written; answers the recorded name when it is another.
    static std::optional<std::string> claim(const std::filesystem::path& home, const std::string& name);

private:
    std::filesystem::path m_home;
};

} // namespace platform
