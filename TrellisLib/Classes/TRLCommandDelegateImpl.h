// SPDX-License-Identifier: MIT
#pragma once

#include "TRLCommandDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trellis {

class TRLCommandQueue;
class TRLRuntime;
class TRLViewController;

// The result delivery script: callback id, status, message as one JSON value, keep-callback 0/1.
inline constexpr const char* kTRLNativeCallbackFormat = "trellis.require('trellis/exec').nativeCallback('{}',{},{},{})";
// Wraps plugin and host script so that the page's pending batch comes back.
inline constexpr const char* kTRLNativeEvalAndFetchFormat
    = "trellis.require('trellis/exec').nativeEvalAndFetch(function(){{{}}})";

// The command delegate of one host. Every evaluation it makes answers the
// page's pending command batch, which goes straight into the queue and is run.
class TRLCommandDelegateImpl : public TRLCommandDelegate, public std::enable_shared_from_this<TRLCommandDelegateImpl> {
public:
    // Takes the host's command queue, so the host makes its queue first.
    static std::shared_ptr<TRLCommandDelegateImpl> create(
        TRLRuntime& runtime, std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandQueue> queue);

    std::optional<std::filesystem::path> pathForResource(std::string_view path) const override;
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view serviceName) override;
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& script) override;
    void evalJs(const std::string& script, bool scheduledOnRunLoop) override;
    void runInBackground(platform::Task task) override;
    std::string userAgent() override;
    bool URLIsWhitelisted(const platform::Url& url) override;
    std::shared_ptr<TRLSettings> settings() override;

    // Runs the queue with every reply and evaluation deferred to a later turn
    // of the main loop (the hash bridge).
    void flushCommandQueueWithDelayedJs();
    // What a delivery script answers: a plugin result for a callback id; the
    // last one for that id unless it keeps the callback.
    struct AnswerTo {
        std::string callbackId;
        bool last { true };
    };
    // Evaluates now on the calling (main) thread and feeds the answer to the
    // queue. A result for a command of a page that is no longer shown is
    // dropped with a log line instead.
    void evalJsHelper2(const std::string& script, const std::optional<AnswerTo>& answer = std::nullopt);
    // Evaluates now when on the main thread, while the queue runs a command and
    // replies are not deferred; otherwise posts it to the main loop.
    void evalJsHelper(std::string script, std::optional<AnswerTo> answer = std::nullopt);

    // At most 100 units of A-Z a-z 0-9 . _ - (the empty id is valid).
    static bool isValidCallbackId(const std::optional<std::string>& callbackId);
    bool delayResponses() const { return m_delayResponses; }

private:
    // Whether the page that sent the answered command is still shown (true
    // when the queue does not know the id).
    bool answerReachesItsPage(const AnswerTo& answer, std::uint64_t shownDocument);

    TRLCommandDelegateImpl(
        TRLRuntime& runtime, std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandQueue> queue);

    TRLRuntime& m_runtime;
    std::weak_ptr<TRLViewController> m_viewController;
    std::weak_ptr<TRLCommandQueue> m_commandQueue;
    bool m_delayResponses { false };
};

} // namespace trellis
