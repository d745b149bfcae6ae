// SPDX-License-Identifier: MIT
#include "SocialSharing.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/services/SharingServices.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageEncoding.h"
#include "platform/ui/WebView.h"

#include <cmath>
#include <fstream>

namespace trellis {

namespace {

// Error texts the page receives; kNoCoordinates is the text that, when the page's script or
// setIPadPopupCoordinates yields it, selects the default popup rectangle.
constexpr const char* kNotAvailable = "not available";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kAnotherShareShowing = "another share is showing";
constexpr const char* kNoValidImage = "no valid image was passed";
constexpr const char* kNoCoordinates = "-1,-1,-1,-1";
constexpr const char* kCoordinatesScript = "window.plugins.socialsharing.iPadPopupCoordinates();";
// Seconds before the Facebook paste hint runs, and how long its alert stays up.
constexpr double kPasteHintDelaySeconds = 1.0;
constexpr double kPasteHintAlertSeconds = 2.8;

// None for a missing position and for any value that is not a string, so a number is not turned
// into text.
std::optional<std::string> textArgument(const TRLInvokedUrlCommand& command, std::size_t index)
{
    auto value = command.argumentAtIndex(index);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A list argument (null, a missing position and anything but a list count as empty).
Value listArgument(const TRLInvokedUrlCommand& command, std::size_t index)
{
    auto value = command.argumentAtIndex(index);
    return value && value->is_array() ? *value : Value::array();
}

// None only when the position is missing or not a list; non-string items are dropped, so ["a", 1,
// "b"] gives {"a", "b"}.
std::optional<std::vector<std::string>> textListArgument(const TRLInvokedUrlCommand& command, std::size_t index)
{
    auto value = command.argumentAtIndex(index);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *value) {
        if (item.is_string())
            texts.push_back(item.get<std::string>());
    }
    return texts;
}

// Keeps empty parts: "a,,b" gives {"a", "", "b"}, and "" gives one empty part, never an empty
// list.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Answers one command through a delegate link taken on the main thread;
// safe to call from any thread.
void answerThrough(const std::weak_ptr<TRLCommandDelegate>& link, const std::optional<std::string>& callbackId,
    const TRLPluginResult& result)
{
    // Sends nothing once the delegate is gone, so a callback that fires after the page went away
    // is dropped.
    if (auto delegate = link.lock())
        delegate->sendPluginResult(result, callbackId);
}

TRLPluginResult errorResult(const char* text)
{
    return TRLPluginResult::messageAsString(TRLPluginResultStatusError, text);
}

} // namespace

// These three folders are the only places confine lets the page name files from.
SocialSharing::SocialSharing(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
    , m_fileAccess({ runtime.platform().bundle.path() / "www", runtime.platform().folders.documents(),
          runtime.platform().folders.temporary() })
{
}

const TRLPluginActionTable& SocialSharing::actions() const
{
    // Built once, on the first call; maps each action name the page sends to its member.
    static const auto table = TRLPluginActionTable::of<SocialSharing>({
        { "available", &SocialSharing::available },
        { "share", &SocialSharing::share },
        { "shareViaTwitter", &SocialSharing::shareViaTwitter },
        { "shareViaFacebook", &SocialSharing::shareViaFacebook },
        { "shareViaFacebookWithPasteMessageHint", &SocialSharing::shareViaFacebookWithPasteMessageHint },
        { "shareVia", &SocialSharing::shareVia },
        { "canShareVia", &SocialSharing::canShareVia },
        { "canShareViaEmail", &SocialSharing::canShareViaEmail },
        { "shareViaEmail", &SocialSharing::shareViaEmail },
        { "shareViaSMS", &SocialSharing::shareViaSMS },
        { "shareViaWhatsApp", &SocialSharing::shareViaWhatsApp },
        { "saveToPhotoAlbum", &SocialSharing::saveToPhotoAlbum },
        { "setIPadPopupCoordinates", &SocialSharing::setIPadPopupCoordinates },
    });
    return table;
}

platform::SharingServices* SocialSharing::services() const
{
    // May be null; callers test it before use.
    return runtime().platform().sharing;
}

std::unique_ptr<SharingStoredFiles> SocialSharing::newStoredFiles() const
{
    return std::make_unique<SharingStoredFiles>(runtime().platform().folders.temporary());
}

// Answers at once through the current delegate; callbacks that run later use answerThrough with a
// weak link instead.
void SocialSharing::answer(const TRLInvokedUrlCommand& command, const TRLPluginResult& result)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

// --- Availability ---------------------------------------------------------------

bool SocialSharing::isEmailAvailable() const
{
    // False when services are missing, so callers need no separate check.
    auto* sharing = services();
    return sharing && sharing->mail.canSendMail();
}

bool SocialSharing::canShareViaSMS() const
{
    auto* sharing = services();
    return sharing && sharing->messages.canSendText();
}

bool SocialSharing::canShareViaWhatsApp() const
{
    // True only when the URL parses and some application can open it.
    auto url = platform::Url::parse("whatsapp://app");
    return url && runtime().platform().application.canOpenUrl(*url);
}

bool SocialSharing::isAvailableForSharing(const Value& type) const
{
    auto* sharing = services();
    if (!sharing || !type.is_string())
        return false;
    const auto& text = type.get_ref<const std::string&>();
    // Only these four service types are asked about; any other text, "sms" and "email" included,
    // is false here.
    for (const char* known : { platform::kServiceTypeFacebook, platform::kServiceTypeTwitter,
             platform::kServiceTypeTencentWeibo, platform::kServiceTypeSinaWeibo }) {
        if (text == known)
            return sharing->composers.isAvailableForServiceType(text);
    }
    return false;
}

void SocialSharing::available(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    // The bool goes out as an integer, 1 or 0, with status OK either way.
    answer(command, TRLPluginResult::messageAsInt(TRLPluginResultStatusOK, sharing && sharing->shareSheet.isAvailable()));
}

void SocialSharing::canShareViaEmail(const TRLInvokedUrlCommand& command)
{
    answer(command,
        isEmailAvailable() ? TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK) : errorResult(kNotAvailable));
}

void SocialSharing::canShareVia(const TRLInvokedUrlCommand& command)
{
    const Value way = command.argumentAtIndex(4, Value());
    bool available = false;
    if (way.is_string()) {
        // Lowercased only for the three fixed names: "SMS" matches sms, while service types are
        // compared as given.
        const auto lowered = TRLLowercase(way.get<std::string>());
        available = (lowered == "sms" && canShareViaSMS()) || (lowered == "email" && isEmailAvailable())
            || (lowered == "whatsapp" && canShareViaWhatsApp()) || isAvailableForSharing(way);
    }
    answer(command,
        available ? TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK) : errorResult(kNotAvailable));
}

// --- Share sheet ------------------------------------------------------------------

void SocialSharing::share(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    if (!sharing || !sharing->shareSheet.isAvailable()) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    // One share window at a time: the page hears why a second one is not shown.
    if (*m_sharePending) {
        runtime().log().write("SocialSharing: a share window is already showing");
        answer(command, errorResult(kAnotherShareShowing));
        return;
    }
    // A true return ends the action here, before anything is shown or answered in this call.
    if (downloadWebSourcesFirst(command, listArgument(command, 2), &SocialSharing::share))
        return;
    // Shared so the completion callback can keep or remove the fetched files after this method
    // returns.
    std::shared_ptr<SharingStoredFiles> files = newStoredFiles();
    platform::ShareSheetRequest request;
    const auto message = command.argumentAtIndex(0);
    // A missing message still takes the first place as a null item; a non-string one is sent as
    // its JSON text, e.g. 5 as "5".
    if (!message)
        request.items.push_back(platform::ShareItem::null());
    else
        request.items.push_back(
            platform::ShareItem::ofText(message->is_string() ? message->get<std::string>() : message->dump()));
    const Value sources = listArgument(command, 2);
    std::size_t skipped = 0;
    // Each source becomes an image if it decodes as one, else whatever getFile yields for it, else
    // it is counted as skipped and the share goes on without it.
    for (const auto& source : sources) {
        if (auto image = getImage(source))
            request.items.push_back(platform::ShareItem::ofImage(std::move(image)));
        else if (auto file = getFile(source, *files))
            request.items.push_back(platform::ShareItem::ofUrl(std::move(*file)));
        else
            ++skipped;
    }
    if (skipped)
        runtime().log().format("SocialSharing: the share goes on without {} of its {} files", skipped, sources.size());
    // A link that does not parse as a URL is left out without a log line.
    if (auto link = textArgument(command, 3)) {
        if (auto url = platform::Url::parse(*link))
            request.items.push_back(platform::ShareItem::ofUrl(std::move(*url)));
    }
    request.subject = textArgument(command, 1);
    // Activity types to leave out come from the app's info dictionary, not from the page;
    // non-string entries are ignored.
    auto excluded = runtime().platform().bundle.objectForInfoDictionaryKey("SocialSharingExcludeActivities");
    if (excluded && excluded->is_array()) {
        for (const auto& type : *excluded) {
            if (type.is_string())
                request.excludedActivityTypes.push_back(type.get<std::string>());
        }
    }
    request.sourceRect = shareSheetSourceRect();

    std::weak_ptr<TRLCommandDelegate> link = commandDelegate();
    auto callbackId = command.callbackId();
    // The flag is set before presenting and shared with the callback, which clears it; the
    // not-shown branch below clears it too.
    auto pending = m_sharePending;
    *pending = true;
    const bool shown = sharing->shareSheet.present(std::move(request),
        [files, link, callbackId, pending, handedOver = m_handedOverFiles](
            std::optional<std::string> activityType, bool completed) {
            *pending = false;
            // Files another application was started with stay until the app
            // ends: it may read them at any time.
            if (completed && activityType == platform::kActivityTypeOpenWith)
                handedOver->push_back(files);
            else
                files->removeAll();
            // Answers OK with whether an activity was completed; cancelling gives false, not an
            // error.
            answerThrough(link, callbackId, TRLPluginResult::messageAsBool(TRLPluginResultStatusOK, completed));
        });
    // When nothing is shown, this branch clears the flag, removes the files and answers the page
    // itself.
    if (!shown) {
        *pending = false;
        files->removeAll();
        answer(command, errorResult(kNotAvailable));
    }
}

std::string SocialSharing::getIPadPopupCoordinates()
{
    // Coordinates set by the page win; otherwise the page's script is asked each time, and without
    // a web view the empty text is returned.
    if (m_popupCoordinates)
        return *m_popupCoordinates;
    auto view = webView();
    return view ? view->stringByEvaluatingJavaScriptFromString(kCoordinatesScript) : std::string();
}

platform::Rect SocialSharing::getPopupRectFromIPadPopupCoordinates(const std::vector<std::string>& parts)
{
    // Any count other than four gives a default rectangle; each part is read as an integer, the
    // first pair being the origin and the second the size, as in the default rectangle below.
    if (parts.size() != 4)
        return {};
    return platform::Rect { { static_cast<double>(TRLReadInteger(parts[0])), static_cast<double>(TRLReadInteger(parts[1])) },
        { static_cast<double>(TRLReadInteger(parts[2])), static_cast<double>(TRLReadInteger(parts[3])) } };
}

std::optional<platform::Rect> SocialSharing::shareSheetSourceRect()
{
    // Only on a pad-sized screen; elsewhere no source rectangle is given.
    if (runtime().platform().application.mainScreen().idiom() != platform::UserInterfaceIdiom::Pad)
        return std::nullopt;
    const auto coordinates = getIPadPopupCoordinates();
    if (coordinates != kNoCoordinates)
        return getPopupRectFromIPadPopupCoordinates(split(coordinates, ','));
    // Under the middle of the host view, 400 by 400.
    platform::Size hostSize;
    if (auto host = viewController())
        hostSize = host->view()->frame().size;
    // Example: a host 768 by 1024 gives origin (184, 1024) and size 400 by 400; trunc drops the
    // fraction, so a width of 769 (184.5) gives 184 as well.
    return platform::Rect { { std::trunc(hostSize.width * 0.5 - 200), std::trunc(hostSize.height) }, { 400, 400 } };
}

void SocialSharing::setIPadPopupCoordinates(const TRLInvokedUrlCommand& command)
{
    // Kept until set again; shareSheetSourceRect reads it before asking the page.
    if (auto coordinates = textArgument(command, 0))
        m_popupCoordinates = std::move(*coordinates);
    else
        runtime().log().write("SocialSharing: popup coordinates that are no text are ignored");
}

// --- Service composers --------------------------------------------------------------

void SocialSharing::shareViaTwitter(const TRLInvokedUrlCommand& command)
{
    if (downloadWebSourcesFirst(command, listArgument(command, 2), &SocialSharing::shareViaTwitter))
        return;
    shareViaInternal(command, platform::kServiceTypeTwitter);
}

void SocialSharing::shareViaFacebook(const TRLInvokedUrlCommand& command)
{
    if (downloadWebSourcesFirst(command, listArgument(command, 2), &SocialSharing::shareViaFacebook))
        return;
    shareViaInternal(command, platform::kServiceTypeFacebook);
}

void SocialSharing::shareVia(const TRLInvokedUrlCommand& command)
{
    if (downloadWebSourcesFirst(command, listArgument(command, 2), &SocialSharing::shareVia))
        return;
    // The service type is the fifth argument, passed as given; shareViaInternal refuses anything
    // that is not a string or has no composer.
    shareViaInternal(command, command.argumentAtIndex(4, Value()));
}

void SocialSharing::shareViaFacebookWithPasteMessageHint(const TRLInvokedUrlCommand& command)
{
    if (downloadWebSourcesFirst(command, listArgument(command, 2), &SocialSharing::shareViaFacebookWithPasteMessageHint))
        return;
    auto* sharing = services();
    auto message = textArgument(command, 0);
    // The hint is scheduled only when services exist and the message is text; the composer below
    // is presented either way.
    if (sharing && message) {
        auto& platform = runtime().platform();
        const std::string hint = textArgument(command, 4).value_or("");
        platform.mainLoop.postAfter(kPasteHintDelaySeconds, [&platform, sharing, text = *message, hint] {
            auto facebook = platform::Url::parse("fb://");
            if (!facebook || !platform.application.canOpenUrl(*facebook))
                return;
            sharing->pasteboard.setString(text, platform::kPasteboardTypeText);
            auto alert = sharing->alerts.show("", hint);
            platform.mainLoop.postAfter(kPasteHintAlertSeconds, [alert] { alert->dismiss(); });
        });
    }
    shareViaInternal(command, platform::kServiceTypeFacebook);
}

void SocialSharing::shareViaInternal(const TRLInvokedUrlCommand& command, const Value& type)
{
    auto* sharing = services();
    // The type must be a string for which a composer exists; otherwise the page hears "not
    // available" at once.
    if (!sharing || !type.is_string() || !sharing->composers.hasComposer(type.get<std::string>())) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    platform::ComposeContent content;
    content.initialText = textArgument(command, 0);
    // Only sources that decode as images are used; anything else is left out of a composer.
    for (const auto& source : listArgument(command, 2)) {
        if (auto image = getImage(source))
            content.images.push_back(std::move(image));
    }
    if (auto link = textArgument(command, 3)) {
        if (auto url = platform::Url::parse(*link))
            content.urls.push_back(std::move(*url));
    }
    std::weak_ptr<TRLCommandDelegate> link = commandDelegate();
    auto callbackId = command.callbackId();
    const std::string serviceType = type.get<std::string>();
    // Keeps the plugin alive until the composer's callback runs, since that callback uses it to
    // recheck availability.
    auto self = std::static_pointer_cast<SocialSharing>(shared_from_this());
    const bool shown = sharing->composers.present(
        serviceType, std::move(content), [self, link, callbackId, serviceType](platform::ServiceComposers::Result result) {
            // A result other than cancelled answers true only if the service is still available
            // for sharing, else "not available".
            if (result == platform::ServiceComposers::Result::Cancelled)
                answerThrough(link, callbackId, errorResult(kCancelled));
            else if (self->isAvailableForSharing(Value(serviceType)))
                answerThrough(link, callbackId, TRLPluginResult::messageAsBool(TRLPluginResultStatusOK, true));
            else
                answerThrough(link, callbackId, errorResult(kNotAvailable));
        });
    if (!shown)
        answer(command, errorResult(kNotAvailable));
}

// --- Mail -------------------------------------------------------------------------------

bool SocialSharing::looksLikeHtml(std::string_view body)
{
    // True at the first '<' whose next '>' has something between them: "a <b> c" counts as HTML,
    // while "<>" and "1 < 2" do not, and a '<' with no '>' after it ends the search with false.
    for (auto open = body.find('<'); open != std::string_view::npos; open = body.find('<', open + 1)) {
        const auto close = body.find('>', open + 1);
        if (close == std::string_view::npos)
            return false;
        if (close > open + 1)
            return true;
    }
    return false;
}

void SocialSharing::shareViaEmail(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    // Checked before any download, so nothing is fetched for mail that cannot be sent.
    if (!isEmailAvailable()) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    if (downloadWebSourcesFirst(command, listArgument(command, 5), &SocialSharing::shareViaEmail))
        return;
    // One mail at a time: a second one while a composer is open is refused.
    if (m_mailPending->exchange(true)) {
        runtime().log().write("SocialSharing: a mail is already being composed");
        answer(command, errorResult(kNotAvailable));
        return;
    }
    platform::MailMessage message;
    message.body = textArgument(command, 0);
    message.bodyIsHtml = message.body && looksLikeHtml(*message.body);
    message.subject = textArgument(command, 1);
    // Each recipient list is none when its argument is missing or not a list.
    message.toRecipients = textListArgument(command, 2);
    message.ccRecipients = textListArgument(command, 3);
    message.bccRecipients = textListArgument(command, 4);
    {
        // The attachments' bytes are in the message: files fetched for them
        // go at once.
        auto files = newStoredFiles();
        const Value entries = listArgument(command, 5);
        for (const auto& entry : entries) {
            if (!entry.is_string()) {
                runtime().log().format("SocialSharing: skipped an attachment that is no text: {}", entry.dump());
                continue;
            }
            if (auto attachment = attachmentForEntry(entry.get<std::string>(), *files))
                message.attachments.push_back(std::move(*attachment));
        }
        // Non-string entries and entries without an attachment both count: with 3 entries of which
        // 1 fails, the log reads 1 of its 3.
        if (message.attachments.size() < entries.size())
            runtime().log().format("SocialSharing: the mail goes on without {} of its {} attachments",
                entries.size() - message.attachments.size(), entries.size());
    }
    std::weak_ptr<TRLCommandDelegate> link = commandDelegate();
    auto callbackId = command.callbackId();
    auto pending = m_mailPending;
    auto& log = runtime().log();
    // Shown on a later turn: the action returns first.
    runtime().platform().mainLoop.post([sharing, message = std::move(message), link, callbackId, pending, &log]() mutable {
        // The flag is cleared before answering, so the page may start another mail from its
        // callback.
        const bool shown = sharing->mail.present(std::move(message), [link, callbackId, pending](platform::MailComposer::Result result) {
            pending->store(false);
            answerThrough(link, callbackId,
                TRLPluginResult::messageAsBool(TRLPluginResultStatusOK, result == platform::MailComposer::Result::Sent));
        });
        if (!shown) {
            log.write("SocialSharing: the mail composer could not be shown");
            pending->store(false);
            answerThrough(link, callbackId, errorResult(kNotAvailable));
        }
    });
}

// --- SMS --------------------------------------------------------------------------------

void SocialSharing::shareViaSMS(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    if (!canShareViaSMS()) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    const Value options = command.argumentAtIndex(0, Value::object());
    // Only an "image" key starts a download, and only that one value is fetched.
    if (options.is_object() && options.contains("image")
        && downloadWebSourcesFirst(command, Value::array({ options["image"] }), &SocialSharing::shareViaSMS))
        return;
    platform::TextMessage message;
    std::shared_ptr<SharingStoredFiles> files = newStoredFiles();
    // Options that are not an object, or keys that are not strings, leave those parts of the
    // message empty; an "image" that is null or cannot be stored is left out.
    if (options.is_object()) {
        if (auto it = options.find("message"); it != options.end() && it->is_string())
            message.body = it->get<std::string>();
        if (auto it = options.find("subject"); it != options.end() && it->is_string())
            message.subject = it->get<std::string>();
        if (auto it = options.find("image"); it != options.end() && !it->is_null()) {
            if (auto file = getFile(*it, *files))
                message.attachments.push_back(std::move(*file));
        }
    }
    // Recipients arrive as one comma-separated text; "a,b" gives two, and spaces are kept in each
    // part.
    if (auto recipients = textArgument(command, 1))
        message.recipients = split(*recipients, ',');
    std::weak_ptr<TRLCommandDelegate> link = commandDelegate();
    auto callbackId = command.callbackId();
    auto& loop = runtime().platform().mainLoop;
    loop.post([sharing, message = std::move(message), files, link, callbackId, &loop]() mutable {
        const bool shown = sharing->messages.present(
            std::move(message), [files, link, callbackId, &loop](platform::MessageComposer::Result result) {
                answerThrough(link, callbackId,
                    TRLPluginResult::messageAsBool(TRLPluginResultStatusOK, result == platform::MessageComposer::Result::Sent));
                // The files are removed on a later turn of the main loop, after the answer is
                // sent.
                loop.post([files] { files->removeAll(); });
            });
        if (!shown) {
            // Nothing was shown, so the files go at once.
            files->removeAll();
            answerThrough(link, callbackId, errorResult(kNotAvailable));
        }
    });
}

// --- WhatsApp ---------------------------------------------------------------------------

std::string SocialSharing::whatsAppSendUrl(const std::optional<std::string>& message, const std::optional<std::string>& url)
{
    std::string text = message.value_or("");
    if (url)
        text = text.empty() ? *url : text + " " + *url;
    return "whatsapp://send?text=" + platform::percentEscapeQueryComponent(text);
}

std::filesystem::path SocialSharing::whatsAppImagePath() const
{
    // A fixed name in Documents, so each share replaces the previous image.
    return runtime().platform().folders.documents() / "whatsAppTmp.wai";
}

void SocialSharing::shareViaWhatsApp(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    if (!canShareViaWhatsApp()) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    const Value list = listArgument(command, 2);
    // Only the first source is used, and only it is downloaded.
    if (!list.empty() && downloadWebSourcesFirst(command, Value::array({ list[0] }), &SocialSharing::shareViaWhatsApp))
        return;
    if (!list.empty()) {
        if (auto image = getImage(list[0])) {
            // Re-encoded as JPEG, written to a ".part" file and renamed, so the fixed name never
            // holds half an image; a failed encode, write or rename answers "not available".
            const auto jpeg = platform::jpegData(*image);
            const auto path = whatsAppImagePath();
            const auto partial = path.string() + ".part";
            bool written = false;
            if (jpeg) {
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                written = out.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()))
                    && out.flush();
            }
            std::error_code error;
            if (written)
                std::filesystem::rename(partial, path, error);
            if (!written || error) {
                std::filesystem::remove(partial, error);
                answer(command, errorResult(kNotAvailable));
                return;
            }
            // The answer depends only on whether the menu was shown; the menu's own completion is
            // ignored.
            const bool shown = sharing->documentInteraction.presentOpenInMenu(path, "net.whatsapp.image", [](bool) { });
            answer(command,
                shown ? TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK) : errorResult(kNotAvailable));
            return;
        }
    }
    // Reached when there is no source or the first one is not an image.
    auto url = platform::Url::parse(whatsAppSendUrl(textArgument(command, 0), textArgument(command, 3)));
    const bool opened = url && runtime().platform().application.openUrl(*url);
    if (!opened)
        runtime().log().write("SocialSharing: WhatsApp could not be opened");
    answer(command, opened ? TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK) : errorResult(kNotAvailable));
}

// --- Photo album ------------------------------------------------------------------------

void SocialSharing::saveToPhotoAlbum(const TRLInvokedUrlCommand& command)
{
    auto* sharing = services();
    std::weak_ptr<TRLCommandDelegate> link = commandDelegate();
    auto callbackId = command.callbackId();
    // Fails at once without services or a delegate; the delegate is also what runs the work in the
    // background.
    auto delegate = commandDelegate();
    if (!sharing || !delegate) {
        answer(command, errorResult(kNotAvailable));
        return;
    }
    auto self = std::static_pointer_cast<SocialSharing>(shared_from_this());
    // The list is copied into the task, and self keeps the plugin alive while the background task
    // decodes images.
    delegate->runInBackground([self, sharing, list = listArgument(command, 0), link, callbackId] {
        std::size_t handedOver = 0;
        for (const auto& source : list) {
            auto image = self->getImage(source);
            if (!image)
                continue;
            ++handedOver;
            // Each image handed over answers on the same callback id when its save ends, with the
            // error's text or with OK.
            sharing->photoAlbum.saveImage(std::move(image), [link, callbackId](std::optional<platform::Error> error) {
                answerThrough(link, callbackId,
                    error ? TRLPluginResult::messageAsString(TRLPluginResultStatusError, error->localizedDescription)
                          : TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK));
            });
        }
        // Only when no source decoded as an image does the page hear "no valid image was passed".
        if (handedOver == 0)
            answerThrough(link, callbackId, errorResult(kNoValidImage));
    });
}

} // namespace trellis
