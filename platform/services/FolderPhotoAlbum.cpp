// SPDX-License-Identifier: MIT
#include "platform/services/FolderPhotoAlbum.h"

#include "platform/ui/Image.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

namespace platform {

// `m_shared` gets its own copy of the folder, because queued saves hold the shared part and not
// the album.
FolderPhotoAlbum::FolderPhotoAlbum(std::filesystem::path folder, WorkQueue& queue)
    : m_folder(std::move(folder))
    , m_queue(queue)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->folder = m_folder;
}

std::filesystem::path FolderPhotoAlbum::userPicturesFolder()
{
    // The call gives null when no pictures directory is known; the fallback is "Pictures" under
    // the home directory.
    if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES))
        return pictures;
    return std::filesystem::path(g_get_home_dir()) / "Pictures";
}

void FolderPhotoAlbum::saveImage(std::shared_ptr<const Image> image, Completion completion)
{
    // The task captures the shared part instead of `this`, so a save still queued after the album
    // is destroyed keeps its folder and counter. The completion runs on the queue's thread. A null
    // image fails with code 1 and never touches the disk.
    m_queue.submit([shared = m_shared, image = std::move(image), completion = std::move(completion)] {
        auto failure = image ? write(*shared, *image) : Error { kPhotoAlbumErrorDomain, 1, "no image" };
        completion(std::move(failure));
    });
}

// Error codes: 2 when PNG encoding fails, 3 for directory, open or write failures, 4 when no free
// name is found; nullopt means the file was written in full.
std::optional<Error> FolderPhotoAlbum::write(Shared& shared, const Image& image)
{
    auto png = image.pngData();
    if (!png)
        return Error { kPhotoAlbumErrorDomain, 2, "the image could not be encoded" };
    std::error_code error;
    // Succeeds without change when the folder already exists.
    std::filesystem::create_directories(shared.folder, error);
    if (error)
        return Error { kPhotoAlbumErrorDomain, 3, fmt::format("{}: {}", shared.folder.string(), error.message()) };
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    // Local time to the second, so several saves within one second share a stamp and differ only
    // by the counter.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    // O_EXCL makes open fail on an existing name, so no file is replaced. The counter is shared by
    // all saves of this album and grows on each attempt, so each try gets a new name; after 1000
    // taken names the save fails with code 4.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto path = shared.folder / fmt::format("Photo {}-{}.png", stamp, ++shared.counter);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Error { kPhotoAlbumErrorDomain, 3, fmt::format("{}: {}", path.string(), std::strerror(errno)) };
        std::size_t written = 0;
        // Short writes continue from where they stopped; EINTR is retried, while zero or any other
        // error ends the loop.
        while (written < png->size()) {
            const auto n = ::write(fd, png->data() + written, png->size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        // Saved before `close`, which may overwrite errno.
        const int savedErrno = errno;
        ::close(fd);
        // A partly written file is removed; a failed removal does not change the error reported.
        if (written != png->size()) {
            std::filesystem::remove(path, error);
            return Error { kPhotoAlbumErrorDomain, 3, fmt::format("{}: {}", path.string(), std::strerror(savedErrno)) };
        }
        return std::nullopt;
    }
    return Error { kPhotoAlbumErrorDomain, 4, "no free file name" };
}

} // namespace platform
