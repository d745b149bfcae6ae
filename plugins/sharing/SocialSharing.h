// SPDX-License-Identifier: MIT
#pragma once

#include "SharingFiles.h"
#include "TRLPlugin.h"
#include "platform/foundation/Geometry.h"
#include "platform/net/HttpDownloader.h"
#include "platform/services/MailComposer.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Image;
struct SharingServices;
} // namespace platform

namespace trellis {

class TRLCommandDelegate;

// The sharing plugin: the share sheet, the social services' compose
// sheets, mail, text messages, WhatsApp and the photo album, through the
// platform's sharing services (none in a run without them: every way of
// sharing is then not available).
//
// Each action answers its own command: a composer, sheet or save that
// answers later keeps the callback id and the files of its own action, and
// the files an action stored (downloads, data URIs) are removed when the
// action has completed.
//
// Sources (the page's names for files and images) are told apart by their
// beginning: "http" (downloaded, http and https only), "www/" (the bundle's
// web folder), "file://", "data:", "assets-library://" (the photo library,
// images only), else an absolute path. Paths must lie in the www folder,
// Documents or the temporary folder. An action whose sources name web
// addresses downloads them on the background queue first and goes on, on
// the main thread, once they are in: the window keeps drawing meanwhile.
class SocialSharing : public TRLPlugin {
public:
    SocialSharing(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);

    const TRLPluginActionTable& actions() const override;

    // --- Page actions -----------------------------------------------------------
    void available(const TRLInvokedUrlCommand& command);
    void share(const TRLInvokedUrlCommand& command);
    void shareViaTwitter(const TRLInvokedUrlCommand& command);
    void shareViaFacebook(const TRLInvokedUrlCommand& command);
    void shareViaFacebookWithPasteMessageHint(const TRLInvokedUrlCommand& command);
    void shareVia(const TRLInvokedUrlCommand& command);
    void canShareVia(const TRLInvokedUrlCommand& command);
    void canShareViaEmail(const TRLInvokedUrlCommand& command);
    void shareViaEmail(const TRLInvokedUrlCommand& command);
    void shareViaSMS(const TRLInvokedUrlCommand& command);
    void shareViaWhatsApp(const TRLInvokedUrlCommand& command);
    void saveToPhotoAlbum(const TRLInvokedUrlCommand& command);
    void setIPadPopupCoordinates(const TRLInvokedUrlCommand& command);

    // --- Availability -----------------------------------------------------------
    bool isEmailAvailable() const;
    bool canShareViaSMS() const;
    bool canShareViaWhatsApp() const;
    // The type is one of the four service types and that service is available.
    bool isAvailableForSharing(const Value& type) const;

    // --- Share sheet anchoring ----------------------------------------------------
    // The stored coordinates, else the page's answer to
    // window.plugins.socialsharing.iPadPopupCoordinates().
    std::string getIPadPopupCoordinates();
    // x, y, width and height from exactly four parts (leading integers); else zero.
    static platform::Rect getPopupRectFromIPadPopupCoordinates(const std::vector<std::string>& parts);
    // Where the sheet points on a pad; none elsewhere.
    std::optional<platform::Rect> shareSheetSourceRect();

    // --- Sources ------------------------------------------------------------------
    // Any thread.
    std::shared_ptr<const platform::Image> getImage(const Value& source) const;
    // Main thread; web and data sources are stored in `files`.
    std::optional<platform::Url> getFile(const Value& source, SharingStoredFiles& files) const;
    // The URL of a file stored for sharing; none, after a log line naming the source, when it was not stored.
    std::optional<platform::Url> storedFileUrl(
        const std::optional<std::filesystem::path>& stored, std::string_view source) const;
    // The attachment one mail attachment entry gives; none when it gives no data.
    std::optional<platform::MailMessage::Attachment> attachmentForEntry(
        const std::string& entry, SharingStoredFiles& files) const;

    static Bytes dataFromBase64String(std::string_view text);
    static std::optional<std::string> getMimeTypeFromFileExtension(std::optional<std::string_view> extension);
    static std::string getBasenameFromAttachmentPath(const std::string& path);
    // A mail body counts as HTML when it holds a "<", at least one other
    // character that is not ">", then a ">".
    static bool looksLikeHtml(std::string_view body);
    // The WhatsApp text: every byte but the unreserved ones percent-escaped.
    static std::string whatsAppSendUrl(const std::optional<std::string>& message, const std::optional<std::string>& url);

    // The path of the WhatsApp image file.
    std::filesystem::path whatsAppImagePath() const;

private:
    platform::SharingServices* services() const;
    std::unique_ptr<SharingStoredFiles> newStoredFiles() const;
    void shareViaInternal(const TRLInvokedUrlCommand& command, const Value& type);
    void answer(const TRLInvokedUrlCommand& command, const TRLPluginResult& result);
    std::optional<std::string> fileUrlPath(std::string_view text) const;
    std::optional<std::string> fetchAsset(const platform::Url& url) const;
    // Starts downloading the web sources among `sources` that are not in
    // yet, when there are any, and answers true: `action` then runs again
    // with the command on the main thread once they are in. Main thread.
    bool downloadWebSourcesFirst(const TRLInvokedUrlCommand& command, const Value& sources,
        void (SocialSharing::*action)(const TRLInvokedUrlCommand&));
    // A web source's bytes: those downloaded for the action that runs (main
    // thread), else downloaded now.
    platform::DownloadResult downloadSource(const platform::Url& url) const;

    SharingFileAccess m_fileAccess;
    // The web sources downloaded for the action that runs, by URL (main thread).
    std::shared_ptr<const std::map<std::string, platform::DownloadResult>> m_downloaded;
    std::optional<std::string> m_popupCoordinates;
    std::shared_ptr<std::atomic<bool>> m_mailPending { std::make_shared<std::atomic<bool>>(false) };
    // A share window of this plugin is showing (main thread).
    std::shared_ptr<bool> m_sharePending { std::make_shared<bool>(false) };
    // Stored files handed to another application; removed when the plugin goes.
    std::shared_ptr<std::vector<std::shared_ptr<SharingStoredFiles>>> m_handedOverFiles {
        std::make_shared<std::vector<std::shared_ptr<SharingStoredFiles>>>()
    };
};

} // namespace trellis
