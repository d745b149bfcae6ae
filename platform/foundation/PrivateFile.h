// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The one namer of our temporary files beside `name` in its folder,
// unpredictable and known to the start's removal of what a killed run left
// behind (`removeHalfMadeCopies`): a new, half-made copy
// ".<name>.trellis-new-<random>", or (`replaced`) the old item a folder
// replacement moved aside, ".<name>.trellis-old-<random>".
std::string halfMadeName(std::string_view name, bool replaced = false);

// A folder held open by its descriptor: the files of ours in it are read and
// written through the descriptor, so a folder swapped for another, or a link
// planted in its path after it was opened and checked, changes nothing of
// where they go. Opening follows no link at the folder's own name.
class OpenFolder {
public:
    OpenFolder() = default;
    // Opens `folder`; `followLink` for a folder that may be a link of the
    // user's choosing (a data root). Answers errno in `error` on failure.
    static std::optional<OpenFolder> open(const std::filesystem::path& folder, int& error, bool followLink = false);
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    int descriptor() const { return m_descriptor; }
    const std::filesystem::path& path() const { return m_path; }

    // Replaces (or makes) the file `name` in the folder with `bytes`: a new
    // file under an unpredictable name (".<name>.trellis-new-<random>"),
    // made exclusively with no link followed and readable by its owner only
    // (0600), written and synced, then renamed over `name`, and the folder
    // synced. Answers errno of a failure; the old file then stays.
    std::optional<int> writeFile(const std::string& name, std::string_view bytes) const;
    // Reads the file `name` (no link followed); none when it cannot be read
    // (errno in `error`, ENOENT for none).
    std::optional<std::string> readFile(const std::string& name, int& error) const;

private:
    OpenFolder(int descriptor, std::filesystem::path path)
        : m_descriptor(descriptor)
        , m_path(std::move(path))
    {
    }
    int m_descriptor = -1;
    std::filesystem::path m_path;
};

} // namespace platform
