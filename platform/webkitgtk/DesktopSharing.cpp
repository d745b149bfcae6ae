// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/DesktopSharing.h"

#include "platform/CallbackGuard.h"
#include "platform/Image.h"
#include "platform/MimeTypes.h"

#include <fstream>
#include <gtk/gtk.h>
#include <iterator>
#include <map>
#include <sstream>

namespace platform {

namespace {

// A thumbnail of at most `side` pixels a side; nullptr for an empty image.
GdkPixbuf* thumbnailOf(const Image& image, int side)
{
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0)
        return nullptr;
    auto* pixels = new Bytes(image.rgba());
    GdkPixbuf* full = gdk_pixbuf_new_from_data(pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, image.pixelWidth(),
        image.pixelHeight(), image.pixelWidth() * 4, [](guchar*, gpointer data) { delete static_cast<Bytes*>(data); },
        pixels);
    const double factor = std::min(1.0, static_cast<double>(side) / std::max(image.pixelWidth(), image.pixelHeight()));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, std::max(1, static_cast<int>(image.pixelWidth() * factor)),
        std::max(1, static_cast<int>(image.pixelHeight() * factor)), GDK_INTERP_BILINEAR);
    g_object_unref(full);
    return scaled;
}

GtkWidget* newWindow(const ParentWindow& parent, const char* title, int width)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, -1);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (GtkWidget* owner = parent ? parent() : nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    return window;
}

GtkWidget* wrappedLabel(const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    return label;
}

// A themed icon (the desktop's icon theme always has it; a text symbol may
// have no glyph in any installed font) before a wrapped label.
GtkWidget* iconRow(const char* iconName, const std::string& text)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_MENU);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), wrappedLabel(text), TRUE, TRUE, 0);
    return row;
}

// Connects a signal to a C++ callable the widget owns.
template <typename Handler> void connect(GtkWidget* widget, const char* signal, const char* where, Handler handler)
{
    struct Slot {
        Handler handler;
        const char* where;
    };
    g_signal_connect_data(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        guardCallback(slot->where, [slot] { slot->handler(); });
    }),
        new Slot { std::move(handler), where }, [](gpointer data, GClosure*) { delete static_cast<Slot*>(data); },
        GConnectFlags(0));
}

// Hides the window now and destroys it on a later turn: a signal handler
// of one of its widgets may still be running.
void closeLater(GtkWidget* window)
{
    gtk_widget_hide(window);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
    }, g_object_ref(window), g_object_unref);
}

std::string textOf(GtkTextView* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

GtkWidget* textView(const std::string& text)
{
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroller, -1, 120);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    return scroller;
}

// "Cancel" and the window's own action at the end of a row.
struct ButtonRow {
    GtkWidget* row;
    GtkWidget* cancel;
    GtkWidget* action;
};

ButtonRow buttonRow(const char* label, const char* name)
{
    ButtonRow buttons { gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL), gtk_button_new_with_label("Cancel"),
        gtk_button_new_with_label(label) };
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons.row), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons.row), 6);
    gtk_widget_set_name(buttons.cancel, "cancel");
    gtk_widget_set_name(buttons.action, name);
    gtk_container_add(GTK_CONTAINER(buttons.row), buttons.cancel);
    gtk_container_add(GTK_CONTAINER(buttons.row), buttons.action);
    return buttons;
}

// A row of thumbnails (each named "thumbnail") of the images.
GtkWidget* thumbnailStrip(const std::vector<std::shared_ptr<const Image>>& images, int side)
{
    GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (const auto& image : images) {
        if (GdkPixbuf* thumbnail = image ? thumbnailOf(*image, side) : nullptr) {
            GtkWidget* picture = gtk_image_new_from_pixbuf(thumbnail);
            gtk_widget_set_name(picture, "thumbnail");
            gtk_box_pack_start(GTK_BOX(strip), picture, FALSE, FALSE, 0);
            g_object_unref(thumbnail);
        }
    }
    return strip;
}

// The completion, called at most once whoever calls first (the action's
// button, "Cancel" or closing the window).
template <typename Result> std::function<void(Result)> once(std::function<void(Result)> completion)
{
    auto state = std::make_shared<std::optional<std::function<void(Result)>>>(std::move(completion));
    return [state](Result result) {
        if (auto done = std::exchange(*state, std::nullopt))
            (*done)(result);
    };
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool hasUriSchemeHandler(const char* scheme)
{
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

std::vector<std::string> splitRecipients(const std::string& text)
{
    std::vector<std::string> recipients;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        recipients.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    return recipients;
}

std::string joinRecipients(const std::optional<std::vector<std::string>>& recipients)
{
    std::string text;
    for (const auto& recipient : recipients.value_or(std::vector<std::string> {}))
        text += (text.empty() ? "" : ", ") + recipient;
    return text;
}

} // namespace

// --- Pasteboard and alerts -------------------------------------------------------

void GtkPasteboard::setString(const std::string& text, const std::string&)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

GtkAlertPresenter::GtkAlertPresenter(ParentWindow parent)
    : m_parent(std::move(parent))
{
}

namespace {

class GtkAlert final : public Alert {
public:
    explicit GtkAlert(GtkWidget* window)
        : m_window(window)
    {
        g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    }
    ~GtkAlert() override
    {
        if (m_window)
            g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    }
    void dismiss() override
    {
        if (m_window)
            gtk_widget_destroy(m_window); // clears m_window through the weak pointer
    }

private:
    GtkWidget* m_window;
};

} // namespace

std::shared_ptr<Alert> GtkAlertPresenter::show(const std::string& title, const std::string& message)
{
    GtkWidget* owner = m_parent ? m_parent() : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(
        owner ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_widget_show_all(dialog);
    return std::make_shared<GtkAlert>(dialog);
}

// --- Open with ------------------------------------------------------------------------

GtkDocumentInteraction::GtkDocumentInteraction(ParentWindow parent, Log& log)
    : m_parent(std::move(parent))
    , m_log(log)
{
}

bool GtkDocumentInteraction::presentOpenInMenu(
    const std::filesystem::path& file, const std::string&, Completion done)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    GFile* target = g_file_new_for_path(file.c_str());
    GtkWidget* owner = m_parent ? m_parent() : nullptr;
    GtkWidget* chooser = gtk_app_chooser_dialog_new(owner ? GTK_WINDOW(owner) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), target);
    g_object_unref(target);
    gtk_widget_set_name(chooser, "trellis-open-with");
    struct Context {
        Log& log;
        std::string path;
        // Told once: at the response, or when the chooser goes without one.
        std::function<void(bool)> done;
    };
    auto* context = new Context { m_log, file.string(), once(std::move(done)) };
    g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto* context = static_cast<Context*>(data);
        guardCallback("open with", [&] {
            bool opened = false;
            if (response == GTK_RESPONSE_OK) {
                if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
                    GFile* file = g_file_new_for_path(context->path.c_str());
                    GList* files = g_list_append(nullptr, file);
                    GError* launchError = nullptr;
                    opened = g_app_info_launch(app, files, nullptr, &launchError);
                    if (!opened) {
                        context->log.format("Open with: {} could not be started: {}", g_app_info_get_name(app),
                            launchError ? launchError->message : "");
                        g_clear_error(&launchError);
                    }
                    g_list_free(files);
                    g_object_unref(file);
                    g_object_unref(app);
                }
            }
            context->done(opened);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        });
    }),
        context, nullptr, GConnectFlags(0));
    // The context goes with the chooser; a chooser destroyed without a
    // response (its parent went) tells that nothing was opened.
    g_signal_connect_data(chooser, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* context = static_cast<Context*>(data);
        guardCallback("open with closed", [&] { context->done(false); });
    }),
        context, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(chooser);
    return true;
}

// --- Service composers --------------------------------------------------------------------

namespace {

struct ServiceInfo {
    const char* type;
    const char* name;
};
constexpr ServiceInfo kServices[] = {
    { kServiceTypeFacebook, "Facebook" },
    { kServiceTypeTwitter, "Twitter" },
    { kServiceTypeSinaWeibo, "Sina Weibo" },
    { kServiceTypeTencentWeibo, "Tencent Weibo" },
};

const ServiceInfo* serviceInfo(const std::string& type)
{
    for (const auto& service : kServices) {
        if (type == service.type)
            return &service;
    }
    return nullptr;
}

} // namespace

GtkServiceComposers::GtkServiceComposers(Application& application, ParentWindow parent, Log& log)
    : m_application(application)
    , m_parent(std::move(parent))
    , m_log(log)
{
}

bool GtkServiceComposers::hasComposer(const std::string& serviceType) const
{
    return serviceInfo(serviceType) != nullptr;
}

bool GtkServiceComposers::isAvailableForServiceType(const std::string& serviceType) const
{
    auto page = sharePageUrl(serviceType, "", std::nullopt);
    auto url = page ? Url::parse(*page) : std::nullopt;
    return url && m_application.canOpenUrl(*url);
}

std::optional<std::string> GtkServiceComposers::sharePageUrl(
    const std::string& serviceType, const std::string& text, const std::optional<Url>& link)
{
    const std::string t = percentEscapeQueryComponent(text);
    const std::string u = link ? percentEscapeQueryComponent(link->absoluteString()) : std::string();
    if (serviceType == kServiceTypeFacebook)
        return "https://www.facebook.com/sharer/sharer.php?u=" + u + "&quote=" + t;
    if (serviceType == kServiceTypeTwitter)
        return "https://twitter.com/intent/tweet?text=" + t + "&url=" + u;
    if (serviceType == kServiceTypeSinaWeibo)
        return "https://service.weibo.com/share/share.php?title=" + t + "&url=" + u;
    if (serviceType == kServiceTypeTencentWeibo)
        return "https://share.v.t.qq.com/index.php?c=share&a=index&title=" + t + "&url=" + u;
    return std::nullopt;
}

bool GtkServiceComposers::present(const std::string& serviceType, ComposeContent content, Completion completion)
{
    const auto* service = serviceInfo(serviceType);
    if (!service)
        return false;
    GtkWidget* window = newWindow(m_parent, service->name, 460);
    gtk_widget_set_name(window, "trellis-composer");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* heading = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b>Post to %s</b>", service->name);
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    GtkWidget* text = textView(content.initialText.value_or(""));
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    if (!content.images.empty())
        gtk_box_pack_start(GTK_BOX(box), thumbnailStrip(content.images, 72), FALSE, FALSE, 0);
    for (const auto& url : content.urls)
        gtk_box_pack_start(GTK_BOX(box), wrappedLabel(url.absoluteString()), FALSE, FALSE, 0);
    const auto buttons = buttonRow("Post", "post");
    gtk_box_pack_start(GTK_BOX(box), buttons.row, FALSE, FALSE, 0);
    GtkWidget* post = buttons.action;
    GtkWidget* cancel = buttons.cancel;
    auto finish = once(std::move(completion));
    GtkTextView* textWidget = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(text)));
    std::optional<Url> link = content.urls.empty() ? std::nullopt : std::optional(content.urls.front());
    connect(post, "clicked", "composer post", [this, window, textWidget, serviceType, link, finish] {
        auto page = sharePageUrl(serviceType, textOf(textWidget), link);
        auto url = page ? Url::parse(*page) : std::nullopt;
        if (!url || !m_application.openUrl(*url))
            m_log.format("Composer: the share page could not be opened: {}", page.value_or(""));
        finish(Result::Done);
        closeLater(window);
    });
    connect(cancel, "clicked", "composer cancel", [window] { closeLater(window); });
    connect(window, "destroy", "composer closed", [finish] { finish(Result::Cancelled); });
    gtk_widget_show_all(window);
    return true;
}

// --- Mail -------------------------------------------------------------------------------------

GtkMailComposer::GtkMailComposer(ParentWindow parent, std::filesystem::path attachmentsFolder, Log& log)
    : m_parent(std::move(parent))
    , m_attachmentsFolder(std::move(attachmentsFolder))
    , m_log(log)
{
}

bool GtkMailComposer::canSendMail() const
{
    gchar* program = g_find_program_in_path("xdg-email");
    const bool found = program != nullptr;
    g_free(program);
    return found && hasUriSchemeHandler("mailto");
}

std::vector<std::string> GtkMailComposer::xdgEmailArguments(
    const MailMessage& message, const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> arguments { "xdg-email", "--utf8" };
    auto add = [&](const char* option, const std::optional<std::vector<std::string>>& recipients) {
        for (const auto& recipient : recipients.value_or(std::vector<std::string> {})) {
            if (!recipient.empty() && recipient.front() != '-') {
                arguments.push_back(option);
                arguments.push_back(recipient);
            }
        }
    };
    if (message.subject) {
        arguments.push_back("--subject");
        arguments.push_back(*message.subject);
    }
    if (message.body) {
        arguments.push_back("--body");
        arguments.push_back(*message.body);
    }
    add("--cc", message.ccRecipients);
    add("--bcc", message.bccRecipients);
    for (const auto& file : files) {
        arguments.push_back("--attach");
        arguments.push_back(file.string());
    }
    for (const auto& recipient : message.toRecipients.value_or(std::vector<std::string> {})) {
        if (!recipient.empty() && recipient.front() != '-')
            arguments.push_back(recipient);
    }
    return arguments;
}

bool GtkMailComposer::present(MailMessage message, Completion completion)
{
    GtkWidget* window = newWindow(m_parent, "New Message", 520);
    gtk_widget_set_name(window, "trellis-mail");
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_add(GTK_CONTAINER(window), grid);
    auto field = [&](int row, const char* name, const std::string& value) {
        GtkWidget* label = gtk_label_new(name);
        gtk_label_set_xalign(GTK_LABEL(label), 1);
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), value.c_str());
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
        return GTK_ENTRY(entry);
    };
    GtkEntry* to = field(0, "To:", joinRecipients(message.toRecipients));
    GtkEntry* cc = field(1, "Cc:", joinRecipients(message.ccRecipients));
    GtkEntry* bcc = field(2, "Bcc:", joinRecipients(message.bccRecipients));
    GtkEntry* subject = field(3, "Subject:", message.subject.value_or(""));
    GtkWidget* body = textView(message.body.value_or(""));
    gtk_widget_set_vexpand(body, TRUE);
    gtk_grid_attach(GTK_GRID(grid), body, 0, 4, 2, 1);
    int row = 5;
    for (const auto& attachment : message.attachments) {
        GtkWidget* label = wrappedLabel(
            attachment.fileName + " (" + attachment.mimeType.value_or("unknown type") + ", "
            + std::to_string(attachment.data.size()) + " bytes)");
        gtk_grid_attach(GTK_GRID(grid), label, 0, row++, 2, 1);
    }
    const auto buttons = buttonRow("Send", "send");
    gtk_grid_attach(GTK_GRID(grid), buttons.row, 0, row, 2, 1);
    GtkWidget* send = buttons.action;
    GtkWidget* cancel = buttons.cancel;
    auto finish = once(std::move(completion));
    auto mail = std::make_shared<MailMessage>(std::move(message));
    auto sending = std::make_shared<bool>(false);
    GtkTextView* bodyView = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(body)));
    connect(send, "clicked", "mail send", [this, window, mail, sending, to, cc, bcc, subject, bodyView, finish] {
        *sending = true;
        mail->toRecipients = splitRecipients(gtk_entry_get_text(to));
        mail->ccRecipients = splitRecipients(gtk_entry_get_text(cc));
        mail->bccRecipients = splitRecipients(gtk_entry_get_text(bcc));
        mail->subject = gtk_entry_get_text(subject);
        mail->body = textOf(bodyView);
        // The attachments as files the mail client reads; they stay until
        // the temporary folder is emptied, since the client reads them later.
        std::vector<std::filesystem::path> files;
        if (!mail->attachments.empty()) {
            std::error_code error;
            std::filesystem::create_directories(m_attachmentsFolder, error);
            std::string pattern = (m_attachmentsFolder / "mail-XXXXXX").string();
            if (mkdtemp(pattern.data())) {
                for (const auto& attachment : mail->attachments) {
                    const auto path = std::filesystem::path(pattern) / attachment.fileName;
                    std::ofstream out(path, std::ios::binary);
                    if (out.write(attachment.data.data(), static_cast<std::streamsize>(attachment.data.size())))
                        files.push_back(path);
                }
            }
        }
        auto arguments = xdgEmailArguments(*mail, files);
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        closeLater(window);
        if (!g_spawn_async(nullptr, argv.data(), nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                nullptr, &pid, &error)) {
            m_log.format("Mail: xdg-email could not be started: {}", error ? error->message : "");
            g_clear_error(&error);
            finish(Result::Failed);
            return;
        }
        auto* pending = new std::function<void(Result)>(finish);
        g_child_watch_add(pid, [](GPid child, gint status, gpointer data) {
            auto* done = static_cast<std::function<void(Result)>*>(data);
            guardCallback("mail handed over", [&] {
                (*done)(g_spawn_check_wait_status(status, nullptr) ? Result::Sent : Result::Failed);
            });
            delete done;
            g_spawn_close_pid(child);
        }, pending);
    });
    connect(cancel, "clicked", "mail cancel", [window] { closeLater(window); });
    connect(window, "destroy", "mail closed", [sending, finish] {
        // Closed by "Send", the answer comes from xdg-email.
        if (!*sending)
            finish(Result::Cancelled);
    });
    gtk_widget_show_all(window);
    return true;
}

// --- Text messages ------------------------------------------------------------------------------

DesktopMessageComposer::DesktopMessageComposer(Application& application, MainLoop& mainLoop, Log& log)
    : m_application(application)
    , m_mainLoop(mainLoop)
    , m_log(log)
{
}

bool DesktopMessageComposer::canSendText() const
{
    return hasUriSchemeHandler("sms");
}

std::string DesktopMessageComposer::smsUrlText(const TextMessage& message)
{
    std::string text = "sms:";
    std::string recipients;
    for (const auto& recipient : message.recipients.value_or(std::vector<std::string> {}))
        recipients += (recipients.empty() ? "" : ",") + percentEscapeQueryComponent(recipient);
    text += recipients;
    if (message.body)
        text += "?body=" + percentEscapeQueryComponent(*message.body);
    return text;
}

bool DesktopMessageComposer::present(TextMessage message, Completion completion)
{
    if (message.subject && !message.subject->empty())
        m_log.write("Messages: the desktop's sms: handler takes no subject; it was left out.");
    if (!message.attachments.empty())
        m_log.format("Messages: the desktop's sms: handler takes no attachments; {} were left out.",
            message.attachments.size());
    auto url = Url::parse(smsUrlText(message));
    const bool opened = url && m_application.openUrl(*url);
    m_mainLoop.post([completion = std::move(completion), opened] { completion(opened ? Result::Sent : Result::Failed); });
    return true;
}

} // namespace platform

namespace platform {

// --- Share sheet ----------------------------------------------------------------------------------

namespace {

struct TargetInfo {
    const char* activityType;
    const char* label;
    const char* serviceType; // for the social services
};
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
        std::string joined;
        for (const auto& text : texts)
            joined += (joined.empty() ? "" : "\n") + text;
        for (const auto& link : links)
            joined += (joined.empty() ? "" : "\n") + link.absoluteString();
        return joined;
    }
};

} // namespace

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
    if (m_sheet)
        return false;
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
        if (std::find(excluded.begin(), excluded.end(), target.activityType) != excluded.end())
            continue;
        GtkWidget* button = gtk_button_new_with_label(target.label);
        gtk_widget_set_name(button, target.activityType);
        const std::string type = target.activityType;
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
    connect(cancel, "clicked", "share sheet cancel", [window] { closeLater(window); });
    std::weak_ptr<Sheet> weakSheet = sheet;
    connect(window, "destroy", "share sheet closed", [this, weakSheet] {
        auto closed = weakSheet.lock();
        if (!closed || closed->finished)
            return;
        closed->finished = true;
        if (m_sheet == closed)
            m_sheet.reset();
        m_mainLoop.post([completion = std::move(closed->completion)] { completion(std::nullopt, false); });
    });
    m_sheet = sheet;
    gtk_widget_show_all(window);
    return true;
}

bool GtkShareSheet::choose(const std::string& activityType)
{
    if (!m_sheet || !m_sheet->buttons.count(activityType)
        || !gtk_widget_get_sensitive(m_sheet->buttons[activityType]))
        return false;
    auto sheet = m_sheet;
    const Contents contents(sheet->request.items);
    bool completed = false;
    if (activityType == kActivityTypeCopyToPasteboard) {
        m_targets.pasteboard.setString(contents.text(), kPasteboardTypeText);
        completed = true;
    } else if (activityType == kActivityTypeMail) {
        MailMessage mail;
        mail.body = contents.text();
        mail.subject = sheet->request.subject;
        int index = 0;
        for (const auto& image : contents.images) {
            if (auto png = image->pngData())
                mail.attachments.push_back({ std::string(png->begin(), png->end()), "image/png",
                    "image-" + std::to_string(++index) + ".png" });
        }
        for (const auto& file : contents.files) {
            if (auto data = readFile(file)) {
                const auto extension = file.extension().string();
                mail.attachments.push_back({ std::move(*data),
                    extension.empty() ? std::nullopt : mimeTypeForFileExtension(extension.substr(1)),
                    file.filename().string() });
            }
        }
        completed = m_targets.mail.present(std::move(mail), [](MailComposer::Result) { });
    } else if (activityType == kActivityTypeSaveToCameraRoll) {
        for (const auto& image : contents.images) {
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
        m_sheet.reset();
        closeLater(sheet->window);
        auto completion = once<bool>([completion = std::move(sheet->completion)](
                                         bool opened) { completion(std::string(kActivityTypeOpenWith), opened); });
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
                for (const auto& item : contents.texts)
                    text += (text.empty() ? "" : "\n") + item;
                content.initialText = text;
                content.images = contents.images;
                content.urls = contents.links;
                completed = m_targets.composers.present(target.serviceType, std::move(content), [](auto) { });
            }
        }
    }
    sheet->finished = true;
    m_sheet.reset();
    closeLater(sheet->window);
    m_mainLoop.post([completion = std::move(sheet->completion), activityType, completed] {
        completion(activityType, completed);
    });
    return true;
}

// --- All of them ------------------------------------------------------------------------------------

DesktopSharingServices::DesktopSharingServices(Application& application, MainLoop& mainLoop,
    WorkQueue& backgroundQueue, std::filesystem::path picturesFolder, std::filesystem::path temporaryFolder,
    ParentWindow parent, Log& log)
    : m_alerts(parent)
    , m_documentInteraction(parent, log)
    , m_composers(application, parent, log)
    , m_mail(parent, std::move(temporaryFolder), log)
    , m_messages(application, mainLoop, log)
    , m_photoAlbum(std::move(picturesFolder), backgroundQueue)
    , m_shareSheet({ m_pasteboard, m_mail, m_photoAlbum, m_documentInteraction, m_composers, application }, mainLoop,
          parent, log)
    , m_services { m_shareSheet, m_composers, m_mail, m_messages, m_documentInteraction, m_pasteboard, m_photoAlbum,
        m_alerts, m_downloads }
{
}

} // namespace platform
