// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"
#include "platform/services/PhotoAlbum.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace platform {

// The desktop's photo album: a folder of the user's pictures, one PNG file
// per saved image ("Photo <date> <time>-<n>.png", never replacing a file).
// Saves run on the given queue; so do their completions.
class FolderPhotoAlbum final : public PhotoAlbum {
public:
    FolderPhotoAlbum(std::filesystem::path folder, WorkQueue& queue);

    // The user's pictures folder (XDG_PICTURES_DIR), else ~/Pictures.
    static std::filesystem::path userPicturesFolder();

    const std::filesystem::path& folder() const { return m_folder; }
    void saveImage(std::shared_ptr<const Image> image, Completion completion) override;

private:
    // A save still queued when the album goes away finds what it needs here.
    struct Shared {
        std::filesystem::path folder;
        std::atomic<unsigned> counter { 0 };
    };
    static std::optional<Error> write(Shared& shared, const Image& image);

    std::filesystem::path m_folder;
    WorkQueue& m_queue;
    std::shared_ptr<Shared> m_shared;
};

inline constexpr const char* kPhotoAlbumErrorDomain = "PhotoAlbumErrorDomain";

} // namespace platform
