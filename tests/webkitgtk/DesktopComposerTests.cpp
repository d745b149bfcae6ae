// SPDX-License-Identifier: MIT
// What the desktop's mail and text-message composers hand to the desktop:
// the xdg-email argument vector and the "sms:" URL. No display needed.
#include "platform/foundation/Clock.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/webkitgtk/DesktopSharing.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>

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

} // namespace platform::test
