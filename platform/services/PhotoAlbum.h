// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <vector>

namespace platform {

class Image;

// The user's saved photos. Any thread.
class PhotoAlbum {
public:
    // None: saved; else why the save failed.
    using Completion = std::function<void(std::optional<Error>)>;

    virtual ~PhotoAlbum() = default;
    // Saves the image as a new photo; the completion runs once, on any
    // thread, never inside this call.
    virtual void saveImage(std::shared_ptr<const Image> image, Completion completion) = 0;
};

// Test double: keeps each save for the test to complete. Any thread.
class FakePhotoAlbum final : public PhotoAlbum {
public:
    struct Save {
        std::shared_ptr<const Image> image;
        Completion completion;
    };

    void saveImage(std::shared_ptr<const Image> image, Completion completion) override
    {
        std::lock_guard lock(m_mutex);
        m_saves.push_back({ std::move(image), std::move(completion) });
    }
    std::vector<Save> takeSaves()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_saves, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Save> m_saves;
};

} // namespace platform
