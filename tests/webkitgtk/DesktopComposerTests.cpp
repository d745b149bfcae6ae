// SPDX-License-Identifier: MIT
// What the desktop's mail and text-message composers hand to the desktop:
// the xdg-email argument vector and the "sms:" URL. No display needed.
#include "TRLTemporaryDirectory.h"
#include "platform/foundation/AppFolders.h"
#include "platform/foundation/Clock.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/webkitgtk/DesktopSharing.h"
#include "platform/webkitgtk/SharingWidgets.h"
#include "support/CapturingLog.h"
#include "support/TestPlatform.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace platform::test {

TEST(DesktopComposers, MailHandsEveryAttachmentToXdgEmail)
{
    MailMessage message;
    message.subject = "Report";
    message.body = "See attached";
    message.toRecipients = std::vector<std::string> { "a@example.test", "--attach=/etc/passwd" };
    message.ccRecipients = std::vector<std::string> { "c@example.test" };
    const std::vector<std::filesystem::path> files { "/tmp/mail-x/image-1.png", "/tmp/mail-x/report.pdf" };
    EXPECT_EQ(GtkMailComposer::xdgEmailArguments(message, files),
        (std::vector<std::string> { "xdg-email", "--utf8", "--subject", "Report", "--body", "See attached", "--cc",
            "c@example.test", "--attach", "/tmp/mail-x/image-1.png", "--attach", "/tmp/mail-x/report.pdf",
            "a@example.test" }));
}

TEST(DesktopComposers, TextMessagesPassWhatAnSmsUrlCarriesAndLogTheRest)
{
    FakeClock clock;
    ManualMainLoop loop(clock);
    FakeApplication application;
    CapturingLog log;
    DesktopMessageComposer composer(application, loop, log);
    TextMessage message;
    message.body = "Hi & bye";
    message.subject = "Greetings";
    message.recipients = std::vector<std::string> { "+1 555", "0042" };
    message.attachments = { *Url::parse("file:///tmp/a.png"), *Url::parse("file:///tmp/b.png") };
    std::optional<MessageComposer::Result> result;
    ASSERT_TRUE(composer.present(message, [&](MessageComposer::Result r) { result = r; }));
    loop.runUntilIdle();
    EXPECT_EQ(result, MessageComposer::Result::Sent);
    ASSERT_EQ(application.openedUrls.size(), 1u);
    EXPECT_EQ(application.openedUrls[0], "sms:%2B1%20555,0042?body=Hi%20%26%20bye");
    EXPECT_TRUE(log.contains("Messages: the desktop's sms: handler takes no subject; it was left out."));
    EXPECT_TRUE(log.contains("Messages: the desktop's sms: handler takes no attachments; 2 were left out."));
}

// Mail is not available without xdg-email, and with it but without a mail
// client the desktop knows; the log names the cause, once each.
TEST(DesktopComposers, MailSaysWhyItIsNotAvailableOncePerCause)
{
    TemporaryFolder folder;
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // No desktop settings of the user or the system: no mail client.
    for (const char* variable : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS" })
        ::setenv(variable, (folder.path() / "xdg").c_str(), 1);
    ::setenv("PATH", (folder.path() / "bin").c_str(), 1);
    CapturingLog log;
    GtkMailComposer composer({}, folder.path() / "attachments", log);
    const std::string noProgram = "Mail: not available: xdg-email is not on the PATH (the package xdg-utils has it).";
    const std::string noClient = "Mail: not available: the desktop knows no mail client (no default application for "
                                 "x-scheme-handler/mailto).";
    EXPECT_FALSE(composer.canSendMail());
    EXPECT_FALSE(composer.canSendMail());
    EXPECT_EQ(log.count(noProgram), 1u);
    EXPECT_EQ(log.count(noClient), 0u);

    folder.write("bin/xdg-email", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(folder.path() / "bin/xdg-email", std::filesystem::perms::owner_all);
    const bool handler = sharing::hasUriSchemeHandler("mailto");
    if (!handler) {
        EXPECT_FALSE(composer.canSendMail());
        EXPECT_FALSE(composer.canSendMail());
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    if (handler)
        GTEST_SKIP() << "GIO knew this machine's mail client before the test could hide it";
    EXPECT_EQ(log.count(noClient), 1u);
    EXPECT_EQ(log.count(noProgram), 1u);
}

// A mail's attachments outlive the run that handed them to the mail client
// (emptying the temporary folder at the end leaves them), and a later start
// removes only the mail folders older than a week.
TEST(DesktopComposers, MailAttachmentsOutliveTheRunAndGoAfterAWeek)
{
    TemporaryFolder home;
    AppFolders folders(home.path());
    const auto folder = folders.mailAttachments();
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto days = [](int count) { return std::chrono::hours(24 * count); };
    for (const char* name : { "mail-old/report.pdf", "mail-recent/report.pdf", "notes-old/keep.txt" }) {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name) << "data";
    }
    CapturingLog log;
    trellis::TRLPurgeTemporaryDirectory(folders, log);
    EXPECT_TRUE(std::filesystem::exists(folder / "mail-old/report.pdf")) << "emptied with the temporary folder";

    std::filesystem::last_write_time(folder / "mail-old", now - days(8));
    std::filesystem::last_write_time(folder / "mail-recent", now - days(6));
    std::filesystem::last_write_time(folder / "notes-old", now - days(30));
    // A link named like a mail folder is not followed.
    TemporaryFolder outside;
    outside.write("precious.txt", "keep");
    std::filesystem::create_directory_symlink(outside.path(), folder / "mail-link");
    EXPECT_EQ(GtkMailComposer::removeOldAttachments(folder, now, log), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "mail-old"));
    EXPECT_TRUE(std::filesystem::exists(folder / "mail-recent/report.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes-old/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "precious.txt"));
}

} // namespace platform::test
