// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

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

private:
    std::filesystem::path m_home;
};

} // namespace platform
