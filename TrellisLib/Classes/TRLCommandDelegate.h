// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"
#include "platform/net/Url.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

class TRLPlugin;
class TRLPluginResult;
class TRLSettings;

// What a plugin may ask of its host. One object per host, shared by its
// plugins, which hold it weakly. `sendPluginResult`, `evalJs` and
// `runInBackground` may be called from any thread; everything else on the
// main thread.
class TRLCommandDelegate {
public:
    virtual ~TRLCommandDelegate() = default;

    // The bundle file at a path relative to the web content folder ("www"), or none.
    virtual std::optional<std::filesystem::path> pathForResource(std::string_view path) const = 0;
    // The plugin for a service name (any case), created on first use; nullptr when none.
    virtual std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view serviceName) = 0;
    // Delivers a result to the page's callback: at once when called on the
    // main thread inside a page action run by the queue (and replies are not
    // deferred), otherwise on a later turn of the main loop, in the order sent.
    // Answers to "INVALID" are dropped silently, to a missing or malformed id
    // with a log line.
    virtual void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& callbackId) = 0;
    // Runs script in the page through the bridge's nativeEvalAndFetch, with the
    // timing of `sendPluginResult`.
    virtual void evalJs(const std::string& script) = 0;
    // Without scheduling: evaluates at once on the calling (main) thread.
    virtual void evalJs(const std::string& script, bool scheduledOnRunLoop) = 0;
    // Runs the task on the background queue and returns at once.
    virtual void runInBackground(platform::Task task) = 0;
    virtual std::string userAgent() = 0;
    // True for a URL whose scheme the access list does not govern, else the
    // access list's answer, without logging a rejection.
    virtual bool URLIsWhitelisted(const platform::Url& url) = 0;
    // The host's settings dictionary (nullptr once the host is gone).
    virtual std::shared_ptr<TRLSettings> settings() = 0;
};

} // namespace trellis
