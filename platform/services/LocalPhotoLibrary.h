// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"
#include "platform/services/PhotoLibrary.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace platform {

// The photo library of this platform: assets kept in memory by URL text,
// plus, when a folder is given, files of that folder. An asset URL such as
// "assets-library://asset/asset.JPG?id=ABC&ext=JPG" names the file
// "ABC.jpg" of the folder (id and ext taken from the query; without an id,
// the URL's last path component); the MIME type follows the extension.
// Callbacks run as tasks on the given queue. Tests can make every read fail.
class LocalPhotoLibrary final : public PhotoLibrary {
public:
    explicit LocalPhotoLibrary(WorkQueue& callbackQueue, std::optional<std::filesystem::path> folder = std::nullopt);

    void assetForUrl(const Url& url, AssetCallback callback) override;

    void addAsset(const std::string& urlText, PhotoAsset asset);
    void removeAsset(const std::string& urlText);
    // While set, every lookup fails with this error.
    void setFailure(std::optional<Error> failure);

private:
    std::optional<PhotoAsset> folderAsset(const Url& url) const;

    WorkQueue& m_queue;
    std::optional<std::filesystem::path> m_folder;
    mutable std::mutex m_mutex;
    std::map<std::string, PhotoAsset> m_assets;
    std::optional<Error> m_failure;
};

} // namespace platform
