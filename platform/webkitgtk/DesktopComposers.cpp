// SPDX-License-Identifier: MIT
// The desktop's compose windows: the social services' (a web share page in
// the browser), mail (through xdg-email) and text messages (an "sms:" URL).
#include "platform/webkitgtk/DesktopSharing.h"

#include "platform/webkitgtk/SharingWidgets.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <sstream>
#include <utility>

namespace platform {

using namespace sharing;

namespace {

// Splits at commas and trims spaces and tabs; blank items are dropped, so " a@x , ,b@y" gives
// "a@x" and "b@y", and empty text gives none.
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

// Joins with ", " for display in an entry; splitRecipients reads the edited text back the same
// way. A missing list gives "".
std::string joinRecipients(const std::optional<std::vector<std::string>>& recipients)
{
    std::string text;
    for (const auto& recipient : recipients.value_or(std::vector<std::string> {}))
        text += (text.empty() ? "" : ", ") + recipient;
    return text;
}

} // namespace

// --- Service composers --------------------------------------------------------------------

namespace {

// A service type constant and the name shown in the window title, the heading and the log.
struct ServiceInfo {
    const char* type;
    const char* name;
};
// The types that present and hasComposer accept; sharePageUrl has a page for each of them.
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
    // Available means the application can open the service's share page, built with empty text and
    // no link; an unknown type has no page and is unavailable.
    auto page = sharePageUrl(serviceType, "", std::nullopt);
    auto url = page ? Url::parse(*page) : std::nullopt;
    return url && m_application.canOpenUrl(*url);
}

std::optional<std::string> GtkServiceComposers::sharePageUrl(
    const std::string& serviceType, const std::string& text, const std::optional<Url>& link)
{
    const std::string t = percentEscapeQueryComponent(text);
    // Without a link the link parameter stays in the URL with an empty value.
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
    // An unknown type, or another sharing window already showing, returns false with no window,
    // and the completion is never called.
    const auto* service = serviceInfo(serviceType);
    if (!service)
        return false;
    if (sharingWindowShowing()) {
        m_log.format("Composer: another sharing window is showing; the {} composer is not shown", service->name);
        return false;
    }
    GtkWidget* window = newWindow(m_parent, service->name, 460);
    gtk_widget_set_name(window, "trellis-composer");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* heading = gtk_label_new(nullptr);
    // The name goes through markup escaping so characters such as '&' or '<' cannot break the
    // heading markup.
    gchar* markup = g_markup_printf_escaped("<b>Post to %s</b>", service->name);
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    GtkWidget* text = textView(content.initialText.value_or(""));
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    // Images and every URL are only shown; the share page gets just the edited text and the first
    // URL.
    if (!content.images.empty())
        gtk_box_pack_start(GTK_BOX(box), thumbnailStrip(content.images, 72), FALSE, FALSE, 0);
    for (const auto& url : content.urls)
        gtk_box_pack_start(GTK_BOX(box), wrappedLabel(url.absoluteString()), FALSE, FALSE, 0);
    const auto buttons = buttonRow("Post", "post");
    gtk_box_pack_start(GTK_BOX(box), buttons.row, FALSE, FALSE, 0);
    GtkWidget* post = buttons.action;
    GtkWidget* cancel = buttons.cancel;
    // Post calls finish with Done and then closes the window, whose destroy calls it again with
    // Cancelled; the once wrapper is what lets the first answer stand.
    auto finish = once(std::move(completion));
    // textView returns a container; its child is the text view read when Post is clicked.
    GtkTextView* textWidget = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(text)));
    std::optional<Url> link = content.urls.empty() ? std::nullopt : std::optional(content.urls.front());
    // The handler captures this, so the composers object has to outlive the window. The text is
    // read at click time, so the user's edits are what is posted.
    connect(post, "clicked", "composer post", [this, window, textWidget, serviceType, link, finish] {
        auto page = sharePageUrl(serviceType, textOf(textWidget), link);
        auto url = page ? Url::parse(*page) : std::nullopt;
        // A page that cannot be opened is only logged; the result is still Done.
        if (!url || !m_application.openUrl(*url))
            m_log.format("Composer: the share page could not be opened: {}", page.value_or(""));
        finish(Result::Done);
        closeLater(window);
    });
    connect(cancel, "clicked", "composer cancel", [window] { closeLater(window); });
    // Destroy also follows a close by the window manager, which answers Cancelled like the Cancel
    // button.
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

std::size_t GtkMailComposer::removeOldAttachments(
    const std::filesystem::path& attachmentsFolder, std::filesystem::file_time_type now, Log& log)
{
    namespace fs = std::filesystem;
    // The kept age, given in seconds as a double, converted to the file clock's ticks.
    const auto kept = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::duration<double>(kAttachmentsKeptSeconds));
    std::size_t removed = 0;
    std::error_code error;
    // Any iteration error, a missing folder included, ends the walk, and the count so far is
    // returned.
    for (fs::directory_iterator entry(attachmentsFolder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code entryError;
        // Only the folders "Send" made; a link is never followed.
        if (!entry->path().filename().string().starts_with("mail-") || !entry->is_directory(entryError)
            || entry->is_symlink(entryError))
            continue;
        // A folder whose time cannot be read, or that changed within the kept age, stays; one
        // changed exactly the kept age before now is removed.
        const auto changed = fs::last_write_time(entry->path(), entryError);
        if (entryError || changed > now - kept)
            continue;
        fs::remove_all(entry->path(), entryError);
        // A failed removal is logged and not counted.
        if (entryError)
            log.format("Mail: the old attachments in {} could not be removed: {}", entry->path().string(),
                entryError.message());
        else
            ++removed;
    }
    return removed;
}

bool GtkMailComposer::canSendMail() const
{
    gchar* program = g_find_program_in_path("xdg-email");
    const bool found = program != nullptr;
    g_free(program);
    if (!found) {
        // std::exchange logs each missing piece once per composer, while the checks rerun on every
        // call, so installing them later makes mail available.
        if (!std::exchange(m_toldNoXdgEmail, true))
            m_log.write("Mail: not available: xdg-email is not on the PATH (the package xdg-utils has it).");
        return false;
    }
    if (!hasUriSchemeHandler("mailto")) {
        if (!std::exchange(m_toldNoMailClient, true))
            m_log.write("Mail: not available: the desktop knows no mail client (no default application for "
                        "x-scheme-handler/mailto).");
        return false;
    }
    return true;
}

std::vector<std::string> GtkMailComposer::xdgEmailArguments(
    const MailMessage& message, const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> arguments { "xdg-email", "--utf8" };
    auto add = [&](const char* option, const std::optional<std::vector<std::string>>& recipients) {
        for (const auto& recipient : recipients.value_or(std::vector<std::string> {})) {
            // Recipients that are empty or start with '-' are skipped so none can be read as an
            // option.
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
    // To-recipients go last as plain arguments: to "a@x" and "-v", cc "c@y" and subject "Hi" give
    // xdg-email --utf8 --subject Hi --cc c@y a@x.
    for (const auto& recipient : message.toRecipients.value_or(std::vector<std::string> {})) {
        if (!recipient.empty() && recipient.front() != '-')
            arguments.push_back(recipient);
    }
    return arguments;
}

bool GtkMailComposer::present(MailMessage message, Completion completion)
{
    // As with the service composers, false means no window and no call of the completion.
    if (sharingWindowShowing()) {
        m_log.write("Mail: another sharing window is showing; the mail composer is not shown");
        return false;
    }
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
    // Rows 0 to 3 are the header entries and row 4 the body; attachments take rows from 5 and the
    // buttons the row after the last one.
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
    // The message is shared so Send can overwrite its fields in place; sending is shared with the
    // destroy handler.
    auto mail = std::make_shared<MailMessage>(std::move(message));
    auto sending = std::make_shared<bool>(false);
    GtkTextView* bodyView = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(body)));
    connect(send, "clicked", "mail send", [this, window, mail, sending, to, cc, bcc, subject, bodyView, finish] {
        *sending = true;
        mail->toRecipients = splitRecipients(gtk_entry_get_text(to));
        mail->ccRecipients = splitRecipients(gtk_entry_get_text(cc));
        mail->bccRecipients = splitRecipients(gtk_entry_get_text(bcc));
        // After Send, subject and body are always present, perhaps empty, so xdg-email always gets
        // --subject and --body.
        mail->subject = gtk_entry_get_text(subject);
        mail->body = textOf(bodyView);
        // The attachments as files the mail client reads, perhaps only
        // when the user sends the draft: they outlive the run (see the
        // class comment).
        std::vector<std::filesystem::path> files;
        if (!mail->attachments.empty()) {
            std::error_code error;
            // A failure here is left to mkdtemp, which then fails too, and the mail goes without
            // attachments.
            std::filesystem::create_directories(m_attachmentsFolder, error);
            // The "mail-" prefix is what removeOldAttachments looks for; mkdtemp replaces the six
            // X's with a unique name and creates the folder.
            std::string pattern = (m_attachmentsFolder / "mail-XXXXXX").string();
            if (mkdtemp(pattern.data())) {
                for (const auto& attachment : mail->attachments) {
                    const auto path = std::filesystem::path(pattern) / attachment.fileName;
                    std::ofstream out(path, std::ios::binary);
                    // Only attachments written in full are attached; one that fails is left out
                    // without a message.
                    if (out.write(attachment.data.data(), static_cast<std::streamsize>(attachment.data.size())))
                        files.push_back(path);
                }
            }
        }
        auto arguments = xdgEmailArguments(*mail, files);
        // argv points into the strings of arguments, which live until g_spawn_async returns; the
        // list must end in a null pointer.
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        // The window closes whether or not xdg-email starts.
        closeLater(window);
        // The child is not reaped automatically so the child watch below can read its exit status;
        // its standard output is discarded.
        if (!g_spawn_async(nullptr, argv.data(), nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                nullptr, &pid, &error)) {
            m_log.format("Mail: xdg-email could not be started: {}", error ? error->message : "");
            g_clear_error(&error);
            finish(Result::Failed);
            return;
        }
        // The completion is copied to the heap because the child watch takes a plain pointer; the
        // watch deletes it after calling it.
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

// The URL is "sms:", the escaped recipients joined by commas, then "?body=" and the escaped body
// if there is one; with neither it is just "sms:".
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
    // A URL that does not parse counts as not opened.
    auto url = Url::parse(smsUrlText(message));
    const bool opened = url && m_application.openUrl(*url);
    // The answer is posted, so completion runs after present returns, never inside it; Sent means
    // only that the handler opened. present always returns true.
    m_mainLoop.post([completion = std::move(completion), opened] { completion(opened ? Result::Sent : Result::Failed); });
    return true;
}


} // namespace platform
