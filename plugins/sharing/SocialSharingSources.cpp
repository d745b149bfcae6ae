// SPDX-License-Identifier: MIT
// Turning the page's sources into images, file URLs and mail attachments.
#include "SocialSharing.h"

#include "TRLCommandDelegate.h"
#include "TRLJSON.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/SharingServices.h"
#include "platform/ui/Image.h"

#include <chrono>
#include <future>

namespace trellis {

namespace {

constexpr std::string_view kWebPrefix = "http";
constexpr std::string_view kWwwPrefix = "www/";
constexpr std::string_view kFilePrefix = "file://";
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kAssetPrefix = "assets-library://";
constexpr std::string_view kBase64Prefix = "base64:";
// How long a photo-library read may take.
constexpr auto kAssetTimeout = std::chrono::seconds(30);

// A data URI's parts: the MIME type (without parameters), its subtype and
// the payload decoded as the URI says (base64 or percent-encoded).
struct DataUri {
    std::string mimeType;
    std::string subtype;
    std::string data;
};

// Expects text that starts with "data:". Everything up to the first comma is the header and
// everything after it is the payload; with no comma the whole rest is the header and the payload
// is empty. For example, "data:image/png;base64,iVBO" gives the MIME type "image/png", the subtype
// "png" and base64 decoding.
DataUri parseDataUri(std::string_view text)
{
    text.remove_prefix(kDataPrefix.size());
    const auto comma = text.find(',');
    const std::string_view header = text.substr(0, comma);
    const std::string_view payload = comma == std::string_view::npos ? std::string_view {} : text.substr(comma + 1);
    DataUri uri;
    // The MIME type stops at the first ";", so "text/plain;charset=utf-8" gives "text/plain".
    uri.mimeType = std::string(header.substr(0, header.find(';')));
    const auto slash = uri.mimeType.rfind('/');
    // Without a slash the subtype is the whole MIME type, which may be empty: "data:,hi" gives an
    // empty type and an empty subtype.
    uri.subtype = slash == std::string::npos ? uri.mimeType : uri.mimeType.substr(slash + 1);
    bool base64 = false;
    // Walks each ";"-separated parameter and compares it with "base64" ignoring case, so "BASE64"
    // also selects base64 decoding; the last parameter runs to the end of the header.
    for (std::size_t start = header.find(';'); start != std::string_view::npos;) {
        const auto end = header.find(';', start + 1);
        base64 = base64
            || platform::equalsIgnoringAsciiCase(header.substr(start + 1, end == std::string_view::npos ? end : end - start - 1),
                "base64");
        start = end;
    }
    if (base64) {
        const auto bytes = SocialSharing::dataFromBase64String(payload);
        uri.data.assign(bytes.begin(), bytes.end());
    } else {
        // When percent-decoding fails, the raw payload is kept as it stands.
        uri.data = platform::percentDecodeBytes(payload).value_or(std::string(payload));
    }
    return uri;
}

std::shared_ptr<const platform::Image> imageFromBytes(const std::optional<std::string>& bytes)
{
    // An absent or empty byte string gives no image, so no decoding is tried.
    if (!bytes || bytes->empty())
        return nullptr;
    return platform::Image::fromData(Bytes(bytes->begin(), bytes->end()));
}

} // namespace

std::optional<std::string> SocialSharing::fileUrlPath(std::string_view text) const
{
    // The URL's own path, unescaped; a URL naming another host names no
    // file here.
    auto url = platform::Url::parse(text);
    if (!url || !url->isFileUrl())
        return std::nullopt;
    if (url->host() && !url->host()->empty() && platform::asciiLowercase(*url->host()) != "localhost")
        return std::nullopt;
    return url->filePath().string();
}

std::optional<std::string> SocialSharing::fetchAsset(const platform::Url& url) const
{
    // The promise is shared with the callback, so a callback that comes after the timeout still
    // sets a live promise.
    auto promise = std::make_shared<std::promise<platform::UrlLoadResult>>();
    auto result = promise->get_future();
    auto handle = runtime().platform().urlLoading.fetch(
        platform::UrlRequest(url), [promise](platform::UrlLoadResult loaded) { promise->set_value(std::move(loaded)); });
    // Blocks the calling thread for up to kAssetTimeout; when it runs out, the load is cancelled
    // and no data is returned.
    if (result.wait_for(kAssetTimeout) != std::future_status::ready) {
        handle->cancel();
        runtime().log().format("SocialSharing: the photo library did not answer for {}", url.absoluteString());
        return std::nullopt;
    }
    auto loaded = result.get();
    // Only an answer with no error and status 200 gives data, and that data may still be empty.
    if (loaded.error || !loaded.response || loaded.response->statusCode != 200)
        return std::nullopt;
    return std::move(loaded.data);
}

platform::DownloadResult SocialSharing::downloadSource(const platform::Url& url) const
{
    // Only the main thread may look at the action's downloads: the main
    // thread sets them while a photo album save reads its sources here on
    // the background queue.
    if (runtime().platform().mainLoop.isMainThread() && m_downloaded) {
        if (auto it = m_downloaded->find(url.absoluteString()); it != m_downloaded->end())
            return it->second;
    }
    // With no download stored for the action (off the main thread, or a URL not fetched first),
    // the source is downloaded now. Callers check services() for null before calling here.
    return services()->downloads.download(url);
}

bool SocialSharing::downloadWebSourcesFirst(const TRLInvokedUrlCommand& command, const Value& sources,
    void (SocialSharing::*action)(const TRLInvokedUrlCommand&))
{
    auto* sharing = services();
    auto delegate = commandDelegate();
    // Without services or a delegate nothing is fetched first, and the action goes on to download
    // each source itself.
    if (!sharing || !delegate)
        return false;
    std::vector<platform::Url> wanted;
    // Only text sources that begin with "http" count. URLs already in m_downloaded are skipped, so
    // when the action runs again with the downloads set, this answers false and does not loop.
    for (const auto& source : sources) {
        if (!source.is_string() || !source.get_ref<const std::string&>().starts_with(kWebPrefix))
            continue;
        auto url = platform::Url::parse(source.get<std::string>());
        if (url && !(m_downloaded && m_downloaded->count(url->absoluteString())))
            wanted.push_back(std::move(*url));
    }
    if (wanted.empty())
        return false;
    std::weak_ptr<TRLPlugin> weak = weak_from_this();
    auto* loop = &runtime().platform().mainLoop;
    // The downloads already made are captured so that the new map holds them as well as the new
    // ones.
    auto already = m_downloaded;
    delegate->runInBackground([sharing, wanted = std::move(wanted), weak, loop, already, command, action] {
        auto downloaded = already ? std::make_shared<std::map<std::string, platform::DownloadResult>>(*already)
                                  : std::make_shared<std::map<std::string, platform::DownloadResult>>();
        // The count check downloads a URL listed twice only once.
        for (const auto& url : wanted) {
            if (!downloaded->count(url.absoluteString()))
                (*downloaded)[url.absoluteString()] = sharing->downloads.download(url);
        }
        loop->post([weak, downloaded, command, action] {
            // A weak pointer lets a destroyed plugin drop the result instead of running the
            // action.
            auto self = std::static_pointer_cast<SocialSharing>(weak.lock());
            if (!self)
                return;
            // The guard clears m_downloaded when the action returns or throws, so the downloads
            // serve this one run only; later actions download again.
            struct Downloads {
                SocialSharing& plugin;
                ~Downloads() { plugin.m_downloaded.reset(); }
            } during { *self };
            // Set before the action runs so that downloadSource finds the bytes and the nested
            // downloadWebSourcesFirst answers false.
            self->m_downloaded = downloaded;
            (self.get()->*action)(command);
        });
    });
    return true;
}

std::shared_ptr<const platform::Image> SocialSharing::getImage(const Value& source) const
{
    if (!source.is_string())
        return nullptr;
    const auto& text = source.get_ref<const std::string&>();
    auto& platform = runtime().platform();
    if (text.starts_with(kWebPrefix)) {
        auto* sharing = services();
        auto url = platform::Url::parse(text);
        if (!sharing || !url)
            return nullptr;
        auto downloaded = downloadSource(*url);
        // The error is only logged; any data that came with it is still tried as an image.
        if (downloaded.error)
            runtime().log().format("SocialSharing: could not fetch {}: {}", text, downloaded.error->localizedDescription);
        return imageFromBytes(downloaded.data);
    }
    if (text.starts_with(kWwwPrefix)) {
        // The source keeps its "www/" part and is joined to the absolute, normalized bundle path;
        // confine answers none when the result lies outside the allowed folders.
        auto path = m_fileAccess.confine((std::filesystem::absolute(platform.bundle.path()).lexically_normal() / text).string());
        return path ? platform::Image::fromFile(*path) : nullptr;
    }
    if (text.starts_with(kFilePrefix)) {
        auto path = fileUrlPath(text);
        return path ? imageFromBytes(m_fileAccess.read(*path)) : nullptr;
    }
    if (text.starts_with(kDataPrefix))
        return imageFromBytes(parseDataUri(text).data);
    if (text.starts_with(kAssetPrefix)) {
        auto url = platform::Url::parse(text);
        return url ? imageFromBytes(fetchAsset(*url)) : nullptr;
    }
    // Any other text is read as a path through the file access, as given.
    return imageFromBytes(m_fileAccess.read(text));
}

std::optional<platform::Url> SocialSharing::getFile(const Value& source, SharingStoredFiles& files) const
{
    if (!source.is_string()) {
        runtime().log().format("SocialSharing: skipped a file that is no text: {}", source.dump());
        return std::nullopt;
    }
    const auto& text = source.get_ref<const std::string&>();
    std::optional<std::filesystem::path> path;
    // Web and data sources are copied into `files`; the local kinds return a URL of the confined
    // path without copying.
    if (text.starts_with(kWebPrefix)) {
        auto* sharing = services();
        auto url = platform::Url::parse(text);
        if (!sharing || !url)
            return std::nullopt;
        // The name is the URL's last path segment, unescaped; a URL ending
        // in "/" gives none, and nothing is fetched.
        const std::string path = url->path();
        // When there is no slash, rfind answers npos and npos + 1 wraps to 0, giving the whole
        // path. For example, "/a/b.pdf" gives "b.pdf".
        const auto name = path.substr(path.rfind('/') + 1);
        if (!sanitizedFileName(name)) {
            runtime().log().format("SocialSharing: skipped {}: the URL names no file", text);
            return std::nullopt;
        }
        auto downloaded = downloadSource(*url);
        // When no error is given, the log line says "no data".
        if (!downloaded.data) {
            runtime().log().format("SocialSharing: could not fetch {}: {}", text,
                downloaded.error ? downloaded.error->localizedDescription : "no data");
            return std::nullopt;
        }
        return storedFileUrl(files.store(name, *downloaded.data), text);
    }
    if (text.starts_with(kDataPrefix)) {
        auto uri = parseDataUri(text);
        // A data URI is stored as "file." plus its subtype: "application/pdf" gives "file.pdf",
        // while "image/svg+xml" gives "file.svg+xml".
        return storedFileUrl(files.store("file." + uri.subtype, uri.data), text);
    }
    if (text.starts_with(kWwwPrefix)) {
        path = m_fileAccess.confine((std::filesystem::absolute(runtime().platform().bundle.path()).lexically_normal() / text).string());
    } else if (text.starts_with(kFilePrefix)) {
        if (auto filePath = fileUrlPath(text))
            path = m_fileAccess.confine(*filePath);
    } else {
        path = m_fileAccess.confine(text);
    }
    // All three local kinds end here when refused, including a file URL that names another host.
    if (!path) {
        runtime().log().format(
            "SocialSharing: refused the file {}: it is outside the app's www, Documents and temporary folders", text);
        return std::nullopt;
    }
    return platform::Url::fromFilePath(*path);
}

std::optional<platform::Url> SocialSharing::storedFileUrl(
    const std::optional<std::filesystem::path>& stored, std::string_view source) const
{
    if (!stored) {
        runtime().log().format("SocialSharing: skipped {}: it could not be stored for sharing", source);
        return std::nullopt;
    }
    return platform::Url::fromFilePath(*stored);
}

std::optional<platform::MailMessage::Attachment> SocialSharing::attachmentForEntry(
    const std::string& entry, SharingStoredFiles& files) const
{
    platform::MailMessage::Attachment attachment;
    if (entry.starts_with(kDataPrefix)) {
        auto uri = parseDataUri(entry);
        attachment.data = std::move(uri.data);
        // Falls back to "attachment" when the built name is refused. The MIME type is set only
        // when the URI gives one, and is otherwise left at the attachment's default.
        attachment.fileName = sanitizedFileName("attachment." + uri.subtype).value_or("attachment");
        if (!uri.mimeType.empty())
            attachment.mimeType = uri.mimeType;
        return attachment;
    }
    if (entry.starts_with(kBase64Prefix)) {
        // "base64:<name>//<data>"; without "//" there is neither.
        const std::string_view rest = std::string_view(entry).substr(kBase64Prefix.size());
        const auto separator = rest.find("//");
        if (separator == std::string_view::npos) {
            runtime().log().format("SocialSharing: skipped the attachment {}: no \"//\" after its name", entry);
            return std::nullopt;
        }
        // For example, "base64:report.pdf//JVBER" gives "report.pdf"; filename() then drops any
        // folders in the name.
        const std::filesystem::path name(getBasenameFromAttachmentPath(entry));
        attachment.fileName = sanitizedFileName(name.filename().string()).value_or("attachment");
        // The data is everything after the first "//".
        const auto bytes = dataFromBase64String(rest.substr(separator + 2));
        attachment.data.assign(bytes.begin(), bytes.end());
        // The extension includes its dot, which substr(1) drops. With no extension an empty view
        // is passed, not nullopt.
        const auto extension = std::filesystem::path(attachment.fileName).extension().string();
        attachment.mimeType = getMimeTypeFromFileExtension(
            extension.empty() ? std::string_view {} : std::string_view(extension).substr(1));
        return attachment;
    }
    // Other entries go through getFile, so web and data entries are stored in `files` and then
    // read back from there.
    auto url = getFile(Value(entry), files);
    if (!url)
        return std::nullopt;
    auto bytes = m_fileAccess.read(url->filePath().string());
    if (!bytes) {
        runtime().log().format("SocialSharing: skipped the attachment {}: it could not be read", entry);
        return std::nullopt;
    }
    attachment.data = std::move(*bytes);
    // The attachment takes the file's own name, which for a stored source is the name it was
    // stored under.
    attachment.fileName = url->filePath().filename().string();
    const auto extension = url->filePath().extension().string();
    attachment.mimeType = getMimeTypeFromFileExtension(
        extension.empty() ? std::string_view {} : std::string_view(extension).substr(1));
    return attachment;
}

Bytes SocialSharing::dataFromBase64String(std::string_view text)
{
    return trl_dataFromBase64String(text);
}

std::optional<std::string> SocialSharing::getMimeTypeFromFileExtension(std::optional<std::string_view> extension)
{
    // A missing extension gives no MIME type without any lookup.
    if (!extension)
        return std::nullopt;
    return platform::mimeTypeForFileExtension(*extension);
}

std::string SocialSharing::getBasenameFromAttachmentPath(const std::string& path)
{
    // Text without the prefix is returned whole.
    if (!path.starts_with(kBase64Prefix))
        return path;
    std::string name;
    // Removes every "base64:" occurrence, not only the leading one: "base64:a.txt//base64:xyz"
    // becomes "a.txt//xyz" and then "a.txt".
    for (std::size_t start = 0;;) {
        const auto found = path.find(kBase64Prefix, start);
        name.append(path, start, found == std::string::npos ? std::string::npos : found - start);
        if (found == std::string::npos)
            break;
        start = found + kBase64Prefix.size();
    }
    // Without a "//" the whole remaining text is the name.
    return name.substr(0, name.find("//"));
}

} // namespace trellis
