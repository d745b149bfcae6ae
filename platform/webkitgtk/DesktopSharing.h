// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/loop/MainLoop.h"
#include "platform/services/FolderPhotoAlbum.h"
#include "platform/services/SharingServices.h"
#include "platform/ui/Application.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform {

// The window the desktop's sharing windows stand over (nullptr: none yet).
using ParentWindow = std::function<GtkWidget*()>;

// The desktop clipboard.
class GtkPasteboard final : public Pasteboard {
public:
    void setString(const std::string& text, const std::string& type) override;
};

// A message window without buttons.
class GtkAlertPresenter final : public AlertPresenter {
public:
    explicit GtkAlertPresenter(ParentWindow parent);
    std::shared_ptr<Alert> show(const std::string& title, const std::string& message) override;

private:
    ParentWindow m_parent;
};

// The desktop's "open with" chooser: the applications that open the
// file's content type; the chosen one is started with the file.
class GtkDocumentInteraction final : public DocumentInteraction {
public:
    GtkDocumentInteraction(ParentWindow parent, Log& log);
    bool presentOpenInMenu(
        const std::filesystem::path& file, const std::string& typeIdentifier, Completion done) override;

private:
    ParentWindow m_parent;
    Log& m_log;
};

// Compose windows for the social services: the text (editable), the images
// and the links; "Post" opens the service's web share page with the text
// and the first link in the desktop's browser through the application. A
// service is available when a browser is installed.
class GtkServiceComposers final : public ServiceComposers {
public:
    GtkServiceComposers(Application& application, ParentWindow parent, Log& log);
    bool hasComposer(const std::string& serviceType) const override;
    bool isAvailableForServiceType(const std::string& serviceType) const override;
    bool present(const std::string& serviceType, ComposeContent content, Completion completion) override;

    // The share page of a service for a text and a link; none for an unknown type.
    static std::optional<std::string> sharePageUrl(
        const std::string& serviceType, const std::string& text, const std::optional<Url>& link);

private:
    Application& m_application;
    ParentWindow m_parent;
    Log& m_log;
};

// The mail composer: a window with recipients, subject, body and the
// attachments' names. "Send" writes the attachments as files into a
// private folder under `attachmentsFolder` and hands the mail to the
// desktop's mail client through xdg-email (an argument vector, never a
// shell): sent when xdg-email succeeded, failed otherwise. Mail can be sent
// when xdg-email is installed and a "mailto:" handler is set up.
//
// A mail client may read the files long after xdg-email has ended (when
// the user sends the draft), so they outlive the run: each start removes
// the mail folders older than `kAttachmentsKeptSeconds`.
class GtkMailComposer final : public MailComposer {
public:
    GtkMailComposer(ParentWindow parent, std::filesystem::path attachmentsFolder, Log& log);
    bool canSendMail() const override;
    bool present(MailMessage message, Completion completion) override;

    static constexpr double kAttachmentsKeptSeconds = 7 * 24 * 3600;
    // Removes the mail folders under `attachmentsFolder` last changed more
    // than `kAttachmentsKeptSeconds` before `now`; answers how many.
    static std::size_t removeOldAttachments(const std::filesystem::path& attachmentsFolder,
        std::filesystem::file_time_type now, Log& log);

    // The xdg-email arguments for a mail whose attachments lie at `files`;
    // recipients that begin with "-" are left out.
    static std::vector<std::string> xdgEmailArguments(const MailMessage& message,
        const std::vector<std::filesystem::path>& files);

private:
    ParentWindow m_parent;
    std::filesystem::path m_attachmentsFolder;
    Log& m_log;
    // Why mail is not available is logged once per cause (main thread).
    mutable bool m_toldNoXdgEmail { false };
    mutable bool m_toldNoMailClient { false };
};

// Text messages: available only when an "sms:" handler is installed; the
// message goes to it as an "sms:" URL through the application. Such a URL
// carries the recipients and the text only: a subject and attachments are
// left out, and the log says so.
class DesktopMessageComposer final : public MessageComposer {
public:
    DesktopMessageComposer(Application& application, MainLoop& mainLoop, Log& log);
    bool canSendText() const override;
    bool present(TextMessage message, Completion completion) override;

    // The "sms:" URL text of a message: its recipients and its text.
    static std::string smsUrlText(const TextMessage& message);

private:
    Application& m_application;
    MainLoop& m_mainLoop;
    Log& m_log;
};

// The share sheet: a window with the items (texts, links, image
// thumbnails, file names) and a button per target: copy, mail, save image,
// open with another application, and each social service, less the
// excluded ones. Choosing a target performs it through the other services
// and closes the sheet with that target; closing it otherwise cancels.
class GtkShareSheet final : public ShareSheet {
public:
    struct Targets {
        Pasteboard& pasteboard;
        MailComposer& mail;
        PhotoAlbum& photoAlbum;
        DocumentInteraction& documentInteraction;
        ServiceComposers& composers;
        Application& application;
    };
    GtkShareSheet(Targets targets, MainLoop& mainLoop, ParentWindow parent, Log& log);
    ~GtkShareSheet() override;

    bool isAvailable() const override { return true; }
    bool present(ShareSheetRequest request, Completion completion) override;

    // The sheet's window while one is shown.
    GtkWidget* window() const;
    // Does what a click on the target's button does; false when no sheet is
    // shown or it has no such target or the target cannot be used.
    bool choose(const std::string& activityType);

    struct Sheet;

private:
    Targets m_targets;
    MainLoop& m_mainLoop;
    ParentWindow m_parent;
    Log& m_log;
    std::shared_ptr<Sheet> m_sheet;
};

// Every desktop sharing service of a windowed run.
class DesktopSharingServices {
public:
    DesktopSharingServices(Application& application, MainLoop& mainLoop, WorkQueue& backgroundQueue,
        std::filesystem::path picturesFolder, std::filesystem::path mailAttachmentsFolder, ParentWindow parent, Log& log);

    SharingServices& services() { return m_services; }
    GtkShareSheet& shareSheet() { return m_shareSheet; }

private:
    GtkPasteboard m_pasteboard;
    GtkAlertPresenter m_alerts;
    GtkDocumentInteraction m_documentInteraction;
    GtkServiceComposers m_composers;
    GtkMailComposer m_mail;
    DesktopMessageComposer m_messages;
    FolderPhotoAlbum m_photoAlbum;
    SoupHttpDownloader m_downloads;
    GtkShareSheet m_shareSheet;
    SharingServices m_services;
};

} // namespace platform
