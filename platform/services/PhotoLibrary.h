// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/net/UrlRequest.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {

// One photo-library asset as read in full: its bytes and MIME type.
struct PhotoAsset {
    std::string bytes;
    std::string mimeType;
};

// The device photo library, reached through "assets-library://" URLs.
class PhotoLibrary {
public:
    // Exactly one of: an asset; no asset (the URL names none); a failure
    // (the library could not be read, e.g. no permission).
    struct AssetResult {
        std::optional<PhotoAsset> asset;
        std::optional<Error> failure;
    };
    using AssetCallback = std::function<void(AssetResult)>;

    virtual ~PhotoLibrary() = default;
    // Looks up the asset of `url`. The callback runs once, later, never
    // inside this call, on a thread other than the main thread.
    virtual void assetForUrl(const Url& url, AssetCallback callback) = 0;
};

inline constexpr const char* kPhotoLibraryErrorDomain = "PhotoLibraryErrorDomain";
inline constexpr long kPhotoLibraryAccessDenied = -3311;

} // namespace platform
