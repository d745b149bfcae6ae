// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/services/PresentationRecorder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One text message as the page composed it.
struct TextMessage {
    std::optional<std::string> body;
    std::optional<std::string> subject;
    std::optional<std::vector<std::string>> recipients;
    std::vector<Url> attachments; // file URLs
};

// The text message composer. `canSendText` and `present` on the main
// thread; the completion may run on any thread.
class MessageComposer {
public:
    enum class Result { Cancelled, Sent, Failed };
    using Completion = std::function<void(Result)>;

    virtual ~MessageComposer() = default;
    virtual bool canSendText() const = 0;
    // As the mail composer's `present`.
    virtual bool present(TextMessage message, Completion completion) = 0;
};

// Test double: the messages are the recorded requests.
class FakeMessageComposer final : public MessageComposer,
                                  public PresentationRecorder<TextMessage, MessageComposer::Completion> {
public:
    bool canSend { true };

    bool canSendText() const override { return canSend; }
    bool present(TextMessage message, Completion completion) override
    {
        return record(std::move(message), std::move(completion));
    }
};

} // namespace platform
