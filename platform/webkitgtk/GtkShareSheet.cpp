// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/DesktopSharing.h"

#include "platform/foundation/MimeTypes.h"
#include "platform/webkitgtk/SharingWidgets.h"

#include <algorithm>
#include <fstream>
#include <gtk/gtk.h>
#include <iterator>
#include <map>

namespace platform {

using namespace sharing;

// --- Share sheet ----------------------------------------------------------------------------------

namespace {

// Reads the whole file as bytes; nullopt only when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TargetInfo {
    const char* activityType;
    const char* label;
    const char* serviceType; // for the social services
};
// The buttons appear in this order; entries with a `serviceType` are the social targets, handled
// by the last branch of `choose`.
constexpr TargetInfo kTargets[] = {
    { kActivityTypeCopyToPasteboard, "Copy", nullptr },
    { kActivityTypeMail, "Mail", nullptr },
    { kActivityTypeSaveToCameraRoll, "Save Image", nullptr },
    { kActivityTypeOpenWith, "Open With\u2026", nullptr },
    { kActivityTypePostToFacebook, "Facebook", kServiceTypeFacebook },
    { kActivityTypePostToTwitter, "Twitter", kServiceTypeTwitter },
    { kActivityTypePostToWeibo, "Sina Weibo", kServiceTypeSinaWeibo },
    { kActivityTypePostToTencentWeibo, "Tencent Weibo", kServiceTypeTencentWeibo },
};

// The sheet's items by kind.
struct Contents {
    std::vector<std::string> texts;
    std::vector<Url> links;
    std::vector<std::filesystem::path> files;
    std::vector<std::shared_ptr<const Image>> images;

    // Empty texts and missing images are skipped; a URL item without a URL is dropped; file URLs
    // become files, any other URL a link.
    explicit Contents(const std::vector<ShareItem>& items)
    {
        for (const auto& item : items) {
            if (item.kind == ShareItem::Kind::Text && !item.text.empty())
                texts.push_back(item.text);
            else if (item.kind == ShareItem::Kind::Image && item.image)
                images.push_back(item.image);
            else if (item.kind == ShareItem::Kind::Url && item.url && item.url->isFileUrl())
                files.push_back(item.url->filePath());
            else if (item.kind == ShareItem::Kind::Url && item.url)
                links.push_back(*item.url);
        }
    }
    // The texts and links, one a line.
    std::string text() const
    {
        // For example, texts {"a"} and links {"x"} give "a\nx"; no texts and no links give an
        // empty string.
        std::string joined;
        for (const auto& text : texts)
            joined += (joined.empty() ? "" : "\n") + text;
        for (const auto& link : links)
            joined += (joined.empty() ? "" : "\n") + link.absoluteString();
        return joined;
    }
};

} // namespace

// Shared with the window's "destroy" handler through a weak pointer; `finished` is set once the
// completion has been answered or given away, so "destroy" does not answer again.
struct GtkShareSheet::Sheet {
    GtkWidget* window { nullptr };
    ShareSheetRequest request;
    Completion completion;
    std::map<std::string, GtkWidget*> buttons;
    bool finished { false };
};

GtkShareSheet::GtkShareSheet(Targets targets, MainLoop& mainLoop, ParentWindow parent, Log& log)
    : m_targets(targets)
    , m_mainLoop(mainLoop)
    , m_parent(std::move(parent))
    , m_log(log)
{
}

GtkShareSheet::~GtkShareSheet()
{
    if (auto sheet = std::exchange(m_sheet, nullptr)) {
        // Marked finished before destroying, so the "destroy" handler this triggers returns
        // without posting a cancellation.
        sheet->finished = true;
        gtk_widget_destroy(sheet->window);
    }
}

GtkWidget* GtkShareSheet::window() const
{
    return m_sheet ? m_sheet->window : nullptr;
}

bool GtkShareSheet::present(ShareSheetRequest request, Completion completion)
{
    // Only one sheet at a time; a second request is refused with false.
    if (m_sheet)
        return false;
    if (sharingWindowShowing()) {
        m_log.write("Share sheet: another sharing window is showing; the share window is not shown");
        return false;
    }
    auto sheet = std::make_shared<Sheet>();
    sheet->request = std::move(request);
    sheet->completion = std::move(completion);
    const Contents contents(sheet->request.items);

    GtkWidget* window = newWindow(m_parent, "Share", 440);
    gtk_widget_set_name(window, "trellis-share-sheet");
    sheet->window = window;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* heading = gtk_label_new(nullptr);
    // The subject is escaped into the markup, so characters such as "<" or "&" show as text; with
    // no subject the heading is "Share".
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", sheet->request.subject.value_or("Share").c_str());
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    for (const auto& text : contents.texts)
        gtk_box_pack_start(GTK_BOX(box), wrappedLabel(text), FALSE, FALSE, 0);
    for (const auto& link : contents.links)
        gtk_box_pack_start(GTK_BOX(box), iconRow("insert-link-symbolic", link.absoluteString()), FALSE, FALSE, 0);
    if (!contents.images.empty())
        gtk_box_pack_start(GTK_BOX(box), thumbnailStrip(contents.images, 96), FALSE, FALSE, 0);
    for (const auto& file : contents.files)
        gtk_box_pack_start(
            GTK_BOX(box), iconRow("text-x-generic-symbolic", file.filename().string()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);

    GtkWidget* targets = gtk_flow_box_new();
    gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(targets), GTK_SELECTION_NONE);
    // The window's height is its content's at its narrowest: laid out one
    // target a line there, the targets would leave the lower part empty.
    gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(targets), 3);
    gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(targets), 4);
    gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(targets), TRUE);
    const auto& excluded = sheet->request.excludedActivityTypes;
    for (const auto& target : kTargets) {
        // An excluded target gets no button and no entry in `buttons`, so `choose` refuses it.
        if (std::find(excluded.begin(), excluded.end(), target.activityType) != excluded.end())
            continue;
        GtkWidget* button = gtk_button_new_with_label(target.label);
        gtk_widget_set_name(button, target.activityType);
        const std::string type = target.activityType;
        // The social service targets keep this default: their buttons are always sensitive here.
        bool usable = true;
        if (type == kActivityTypeCopyToPasteboard)
            usable = !contents.text().empty();
        else if (type == kActivityTypeMail)
            usable = m_targets.mail.canSendMail();
        else if (type == kActivityTypeSaveToCameraRoll)
            usable = !contents.images.empty();
        else if (type == kActivityTypeOpenWith)
            usable = !contents.files.empty() || !contents.links.empty();
        gtk_widget_set_sensitive(button, usable);
        connect(button, "clicked", "share sheet target", [this, type] { choose(type); });
        gtk_container_add(GTK_CONTAINER(targets), button);
        sheet->buttons[type] = button;
    }
    gtk_box_pack_start(GTK_BOX(box), targets, FALSE, FALSE, 0);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    gtk_widget_set_name(cancel, "cancel");
    gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
    // Cancel only closes the window; the answer comes from the "destroy" handler below.
    connect(cancel, "clicked", "share sheet cancel", [window] { closeLater(window); });
    std::weak_ptr<Sheet> weakSheet = sheet;
    // The handler holds the sheet weakly so the window does not keep it alive; the cancellation is
    // posted, so the completion runs on a later turn and not inside the destroy.
    connect(window, "destroy", "share sheet closed", [this, weakSheet] {
        auto closed = weakSheet.lock();
        if (!closed || closed->finished)
            return;
        closed->finished = true;
        // Only clears `m_sheet` when it still points at this sheet.
        if (m_sheet == closed)
            m_sheet.reset();
        m_mainLoop.post([completion = std::move(closed->completion)] { completion(std::nullopt, false); });
    });
    // Set only once the window is fully built, so `choose` and `window` see it only from here.
    m_sheet = sheet;
    gtk_widget_show_all(window);
    return true;
}

bool GtkShareSheet::choose(const std::string& activityType)
{
    // `count` is checked before `operator[]`, so an unknown activity type does not insert an empty
    // entry.
    if (!m_sheet || !m_sheet->buttons.count(activityType)
        || !gtk_widget_get_sensitive(m_sheet->buttons[activityType]))
        return false;
    // This local reference keeps the sheet alive after `m_sheet` is reset below.
    auto sheet = m_sheet;
    // The composer a target opens takes the sheet's place.
    gtk_widget_hide(sheet->window);
    const Contents contents(sheet->request.items);
    bool completed = false;
    if (activityType == kActivityTypeCopyToPasteboard) {
        m_targets.pasteboard.setString(contents.text(), kPasteboardTypeText);
        completed = true;
    } else if (activityType == kActivityTypeMail) {
        MailMessage mail;
        mail.body = contents.text();
        mail.subject = sheet->request.subject;
        // Numbers only the images that give PNG data: if the second of three has none, the others
        // are named image-1.png and image-2.png.
        int index = 0;
        for (const auto& image : contents.images) {
            if (auto png = image->pngData())
                mail.attachments.push_back({ std::string(png->begin(), png->end()), "image/png",
                    "image-" + std::to_string(++index) + ".png" });
        }
        for (const auto& file : contents.files) {
            // Unreadable files are left out; the MIME type comes from the extension without its
            // dot (".pdf" gives "pdf"), and a file without an extension gets none.
            if (auto data = readFile(file)) {
                const auto extension = file.extension().string();
                mail.attachments.push_back({ std::move(*data),
                    extension.empty() ? std::nullopt : mimeTypeForFileExtension(extension.substr(1)),
                    file.filename().string() });
            }
        }
        // The composer's own result is ignored; `completed` only says whether it was presented.
        completed = m_targets.mail.present(std::move(mail), [](MailComposer::Result) { });
    } else if (activityType == kActivityTypeSaveToCameraRoll) {
        for (const auto& image : contents.images) {
            // Each image is saved on its own; failures are only logged, and `completed` does not
            // wait for them.
            m_targets.photoAlbum.saveImage(image, [&log = m_log](std::optional<Error> error) {
                if (error)
                    log.format("Share sheet: the image could not be saved: {}", error->localizedDescription);
            });
        }
        completed = !contents.images.empty();
    } else if (activityType == kActivityTypeOpenWith && !contents.files.empty()) {
        // The answer waits for the chooser: the caller keeps the files until
        // it hears that the chosen application was started with them.
        sheet->finished = true;
        // The sheet is marked finished and released here, before the chooser answers, so "destroy"
        // reports no cancellation; only the first file is offered, with an empty type identifier.
        m_sheet.reset();
        closeLater(sheet->window);
        auto completion = once<bool>([completion = std::move(sheet->completion)](
                                         bool opened) { completion(std::string(kActivityTypeOpenWith), opened); });
        // When the chooser cannot be shown, false is posted rather than given inside this call.
        if (!m_targets.documentInteraction.presentOpenInMenu(contents.files.front(), "", completion))
            m_mainLoop.post([completion] { completion(false); });
        return true;
    } else if (activityType == kActivityTypeOpenWith) {
        if (!contents.links.empty())
            completed = m_targets.application.openUrl(contents.links.front());
    } else {
        for (const auto& target : kTargets) {
            if (activityType == target.activityType && target.serviceType) {
                ComposeContent content;
                std::string text;
                // The service text holds the texts only; the links go separately as `urls`, unlike
                // `text()` which joins both.
                for (const auto& item : contents.texts)
                    text += (text.empty() ? "" : "\n") + item;
                content.initialText = text;
                content.images = contents.images;
                content.urls = contents.links;
                completed = m_targets.composers.present(target.serviceType, std::move(content), [](auto) { });
            }
        }
    }
    // Marked finished before closing so the "destroy" handler does not also report a cancellation;
    // the answer, the activity type and whether it was performed, is posted to run on a later
    // turn.
    sheet->finished = true;
    m_sheet.reset();
    closeLater(sheet->window);
    m_mainLoop.post([completion = std::move(sheet->completion), activityType, completed] {
        completion(activityType, completed);
    });
    // True here means the target was chosen, even when `completed` is false.
    return true;
}


} // namespace platform
