// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Which files the page may name for sharing: absolute paths inside one of
// a few folders (the www folder, Documents, the temporary folder). Paths
// with NUL bytes or ".." segments and relative paths are refused; what is
// left is resolved (symbolic links included) before it is tested, so a link
// pointing out of the folders is refused too. Immutable; any thread.
class SharingFileAccess {
public:
    explicit SharingFileAccess(std::vector<std::filesystem::path> roots);

    // The resolved path when it is allowed, else none. The file need not exist.
    std::optional<std::filesystem::path> confine(std::string_view path) const;
    // The file's bytes when the path is allowed and names a readable regular file.
    std::optional<std::string> read(std::string_view path) const;

private:
    std::vector<std::filesystem::path> m_roots;
};

// A file name made safe to create in a folder of ours from a name a page
// or a web address gave: "/", "\\", control bytes and NUL become "_"; at
// most 200 bytes (cut at a character boundary). None for "", "." and "..".
std::optional<std::string> sanitizedFileName(std::string_view name);

// The files one sharing action stored: kept in a private folder of their
// own (mode 0700) under the temporary folder, made on the first store, and
// removed with the folder by `removeAll` or when the object goes away. Any
// one thread at a time.
class SharingStoredFiles {
public:
    explicit SharingStoredFiles(std::filesystem::path temporaryFolder);
    ~SharingStoredFiles();
    SharingStoredFiles(const SharingStoredFiles&) = delete;
    SharingStoredFiles& operator=(const SharingStoredFiles&) = delete;

    // Writes the data under the (sanitised) name, replacing a file stored
    // under that name before, through a temporary file moved into place.
    // The full path, or none when the name is unusable or the write failed.
    std::optional<std::filesystem::path> store(std::string_view name, const std::string& data);
    void removeAll();
    const std::vector<std::filesystem::path>& files() const { return m_files; }

private:
    std::filesystem::path m_temporaryFolder;
    std::optional<std::filesystem::path> m_folder;
    std::vector<std::filesystem::path> m_files;
};

} // namespace trellis
