// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPluginResult.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class View;
}

namespace trellis {

class TRLViewController;

// The four host services an ad plugin needs. A plugin serves them itself
// from its host; an adapter object may serve them instead when the same ad
// code runs under another host.
class PluginAdapterDelegate {
public:
    virtual ~PluginAdapterDelegate() = default;
    // The view ads are laid out against (the host's web view).
    virtual std::shared_ptr<platform::View> getView() = 0;
    // The view controller full-screen ad content is presented from.
    virtual std::shared_ptr<TRLViewController> getViewController() = 0;
    // Pushes the event named `event` into the page: a window event when the
    // target is "window", else a document event with `data` (a JavaScript
    // expression) when there is data.
    virtual void fireEvent(
        const std::optional<std::string>& target, const std::string& event, const std::optional<std::string>& data)
        = 0;
    // Answers a command.
    virtual void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& to) = 0;
};

} // namespace trellis
