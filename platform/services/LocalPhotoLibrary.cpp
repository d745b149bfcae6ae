// SPDX-License-Identifier: MIT
#include "platform/services/LocalPhotoLibrary.h"

#include "platform/foundation/AsciiText.h"
#include "platform/net/DefaultUrlProtocol.h"

#include <fstream>
#include <iterator>

namespace platform {

namespace {

// Scans the '&'-separated items for the first whose key equals `name` and percent-decodes its
// value. Example: query "id=ABC&ext=JPG" with name "ext": the item "id=ABC" has key "id", so the
// prefix up to and including '&' is dropped, and "ext=JPG" gives "JPG". No query or no match gives
// nullopt.
std::optional<std::string> queryItem(const Url& url, std::string_view name)
{
    if (!url.query())
        return std::nullopt;
    std::string_view query = *url.query();
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view item = query.substr(0, end);
        auto equals = item.find('=');
        // With no '=', `substr(0, npos)` is the whole item, so a bare key matches and its value is
        // "".
        if (item.substr(0, equals) == name)
            return percentDecode(equals == std::string_view::npos ? std::string_view {} : item.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

} // namespace

// Without a folder, only assets added in memory can be found.
LocalPhotoLibrary::LocalPhotoLibrary(WorkQueue& callbackQueue, std::optional<std::filesystem::path> folder)
    : m_queue(callbackQueue)
    , m_folder(std::move(folder))
{
}

// The key must equal `absoluteString()` of the URL later asked for; an existing entry for the same
// text is replaced.
void LocalPhotoLibrary::addAsset(const std::string& urlText, PhotoAsset asset)
{
    std::lock_guard lock(m_mutex);
    m_assets[urlText] = std::move(asset);
}

void LocalPhotoLibrary::removeAsset(const std::string& urlText)
{
    std::lock_guard lock(m_mutex);
    m_assets.erase(urlText);
}

void LocalPhotoLibrary::setFailure(std::optional<Error> failure)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(failure);
}

// Reads only `m_folder`, which is fixed at construction, so it runs outside the mutex.
std::optional<PhotoAsset> LocalPhotoLibrary::folderAsset(const Url& url) const
{
    if (!m_folder)
        return std::nullopt;
    std::string name;
    auto id = queryItem(url, "id");
    auto ext = queryItem(url, "ext");
    // An empty id counts as none; an empty ext adds no extension, so "id=ABC" alone names "ABC".
    if (id && !id->empty()) {
        name = *id;
        if (ext && !ext->empty())
            name += "." + *ext;
    } else {
        name = url.lastPathComponent();
    }
    // Only a plain file name inside the folder: no separators, no "..".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    auto path = *m_folder / name;
    std::error_code error;
    // The error-code overload reports failure instead of throwing; a missing file gets a second
    // try with only the extension lowered, e.g. "ABC.JPG" becomes "ABC.jpg" while the base name
    // keeps its case.
    if (!std::filesystem::is_regular_file(path, error)) {
        // Extensions in asset URLs are usually upper case; files may not be.
        auto dot = name.rfind('.');
        if (dot == std::string::npos)
            return std::nullopt;
        name = name.substr(0, dot) + asciiLowercase(std::string_view(name).substr(dot));
        path = *m_folder / name;
        if (!std::filesystem::is_regular_file(path, error))
            return std::nullopt;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // `extension()` includes the dot, which is stripped; a name without extension passes "".
    auto extension = path.extension().string();
    return PhotoAsset { std::move(bytes),
        DefaultUrlProtocol::mimeTypeForExtension(extension.empty() ? extension : extension.substr(1)) };
}

void LocalPhotoLibrary::assetForUrl(const Url& url, AssetCallback callback)
{
    // The task uses `this`, so the library must outlive every queued lookup.
    m_queue.submit([this, url, callback = std::move(callback)] {
        AssetResult result;
        {
            // The mutex covers only the failure and map checks; a set failure wins over any asset
            // added in memory.
            std::lock_guard lock(m_mutex);
            if (m_failure) {
                result.failure = m_failure;
            } else if (auto it = m_assets.find(url.absoluteString()); it != m_assets.end()) {
                result.asset = it->second;
            }
        }
        // The folder is read only when neither a failure nor an in-memory asset was found; a
        // result with neither field set means the asset does not exist.
        if (!result.failure && !result.asset)
            result.asset = folderAsset(url);
        callback(std::move(result));
    });
}

} // namespace platform
