// SPDX-License-Identifier: MIT
#pragma once

#include "platform/services/PresentationRecorder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One mail as the page composed it.
struct MailMessage {
    struct Attachment {
        std::string data;
        std::optional<std::string> mimeType;
        std::string fileName;
    };
    std::optional<std::string> body;
    bool bodyIsHtml { false };
    std::optional<std::string> subject;
    std::optional<std::vector<std::string>> toRecipients;
    std::optional<std::vector<std::string>> ccRecipients;
    std::optional<std::vector<std::string>> bccRecipients;
    std::vector<Attachment> attachments;
};

// The mail composer. `canSendMail` and `present` on the main thread; the
// completion may run on any thread.
class MailComposer {
public:
    enum class Result { Cancelled, Saved, Sent, Failed };
    using Completion = std::function<void(Result)>;

    virtual ~MailComposer() = default;
    // Whether mail can be sent from this system (a mail client is set up).
    virtual bool canSendMail() const = 0;
    // Shows a composer with the message; false when it cannot be shown. The
    // completion runs once, after this call has returned, when the composer
    // closed; the composer closes itself.
    virtual bool present(MailMessage message, Completion completion) = 0;
};

// Test double: the messages are the recorded requests.
class FakeMailComposer final : public MailComposer, public PresentationRecorder<MailMessage, MailComposer::Completion> {
public:
    bool canSend { true };

    bool canSendMail() const override { return canSend; }
    bool present(MailMessage message, Completion completion) override
    {
        return record(std::move(message), std::move(completion));
    }
};

} // namespace platform
