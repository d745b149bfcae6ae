// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <vector>

namespace trellis {

class TRLCommandDelegate;
class TRLViewController;

// The page's document events for the application's life cycle.
enum class TRLPageEvent { Resign, Pause, Resume, Active };

// Turns the application's life-cycle notifications into the host's
// handlers (while the host lives), and the handlers' events into the page.
// Owned by one host; stops observing when destroyed.
class TRLLifeCycleEvents {
public:
    TRLLifeCycleEvents() = default;
    TRLLifeCycleEvents(const TRLLifeCycleEvents&) = delete;
    TRLLifeCycleEvents& operator=(const TRLLifeCycleEvents&) = delete;

    // Observes terminate, resign, become active, enter foreground and
    // background, TRLPageDidLoadNotification and the memory warning, from
    // any sender, for `host`'s handlers.
    void observe(platform::NotificationCenter& center, const std::weak_ptr<TRLViewController>& host);
    void stopObserving() { m_observations.clear(); }

    // Fires the event in the page through the command delegate: "resign" and
    // "pause" at once, before this returns ("pause" with a deferred
    // dispatch); "resume" and "active" through `evalJs` (at once while the
    // queue runs a command, else on a later turn of the main loop).
    static void fire(TRLCommandDelegate* commandDelegate, TRLPageEvent event);

private:
    std::vector<platform::NotificationCenter::Observation> m_observations;
};

} // namespace trellis
