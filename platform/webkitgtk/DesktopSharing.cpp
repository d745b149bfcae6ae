// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/DesktopSharing.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/SharingWidgets.h"

#include <gtk/gtk.h>

namespace platform {

using sharing::once;

// --- Pasteboard and alerts -------------------------------------------------------

void GtkPasteboard::setString(const std::string& text, const std::string&)
{
    // The type argument is unused; the length is passed explicitly rather than read up to a
    // terminating null.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

GtkAlertPresenter::GtkAlertPresenter(ParentWindow parent)
    : m_parent(std::move(parent))
{
}

namespace {

// Holds the dialog through a GObject weak pointer, so m_window turns null once the dialog is
// destroyed by any path, its parent going included.
class GtkAlert final : public Alert {
public:
    explicit GtkAlert(GtkWidget* window)
        : m_window(window)
    {
        g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    }
    ~GtkAlert() override
    {
        // Removes the weak pointer only while the dialog lives; a destroyed dialog has cleared it
        // already. Dropping the alert does not close the dialog.
        if (m_window)
            g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    }
    void dismiss() override
    {
        // A second dismiss, or one after the dialog has gone, does nothing.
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
    // With GTK_BUTTONS_NONE the dialog has no buttons; the message goes through "%s" so it is
    // never read as a format string.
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
    // A path that is not a regular file, or cannot be checked, returns false and done is never
    // called.
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    GFile* target = g_file_new_for_path(file.c_str());
    GtkWidget* owner = m_parent ? m_parent() : nullptr;
    GtkWidget* chooser = gtk_app_chooser_dialog_new(owner ? GTK_WINDOW(owner) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), target);
    g_object_unref(target);
    gtk_widget_set_name(chooser, "trellis-open-with");
    // Shared by the response and destroy handlers; only the destroy handler's notify frees it.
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
                // The app info returned here is released below, after the launch.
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
            // done is called before the dialog is destroyed; the destroy handler's later
            // done(false) is meant to be dropped by the once wrapper, so a successful launch
            // stands.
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


// --- All of them ------------------------------------------------------------------------------------

DesktopSharingServices::DesktopSharingServices(Application& application, MainLoop& mainLoop,
    WorkQueue& backgroundQueue, std::filesystem::path picturesFolder, std::filesystem::path mailAttachmentsFolder,
    ParentWindow parent, Log& log)
    : m_alerts(parent)
    , m_documentInteraction(parent, log)
    , m_composers(application, parent, log)
    , m_mail(parent, mailAttachmentsFolder, log)
    , m_messages(application, mainLoop, log)
    , m_photoAlbum(std::move(picturesFolder), backgroundQueue)
    , m_shareSheet({ m_pasteboard, m_mail, m_photoAlbum, m_documentInteraction, m_composers, application }, mainLoop,
          parent, log)
    , m_services { m_shareSheet, m_composers, m_mail, m_messages, m_documentInteraction, m_pasteboard, m_photoAlbum,
        m_alerts, m_downloads }
{
    // The mails of earlier runs that their client has had time to read.
    backgroundQueue.submit([folder = std::move(mailAttachmentsFolder), &log] {
        // Runs on the background queue so construction does not wait on the disk; log is captured
        // by reference and must outlive the task.
        GtkMailComposer::removeOldAttachments(folder, std::filesystem::file_time_type::clock::now(), log);
    });
}


} // namespace platform
