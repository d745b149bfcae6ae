// SPDX-License-Identifier: MIT
#include "TRLLifeCycleEvents.h"

#include "TRLCommandDelegate.h"
#include "TRLPlugin.h"
#include "TRLViewController.h"
#include "platform/ui/Application.h"

#include <functional>
#include <utility>

namespace trellis {

void TRLLifeCycleEvents::observe(platform::NotificationCenter& center, const std::weak_ptr<TRLViewController>& host)
{
    using Handler = std::function<void(TRLViewController&, const platform::Notification&)>;
    // Member pointers are stored as std::function taking the host first. The memory warning needs
    // a lambda because its handler takes no notification.
    const std::pair<const char*, Handler> handlers[] = {
        { platform::kApplicationWillTerminateNotification, &TRLViewController::onAppWillTerminate },
        { platform::kApplicationWillResignActiveNotification, &TRLViewController::onAppWillResignActive },
        { platform::kApplicationDidBecomeActiveNotification, &TRLViewController::onAppDidBecomeActive },
        { platform::kApplicationWillEnterForegroundNotification, &TRLViewController::onAppWillEnterForeground },
        { platform::kApplicationDidEnterBackgroundNotification, &TRLViewController::onAppDidEnterBackground },
        { TRLPageDidLoadNotification, &TRLViewController::onPageDidLoad },
        { platform::kApplicationDidReceiveMemoryWarningNotification,
            [](TRLViewController& self, const platform::Notification&) { self.didReceiveMemoryWarning(); } },
    };
    // Each call adds one observation per entry, so calling observe twice delivers each
    // notification twice.
    for (const auto& entry : handlers) {
        // Captured by name: clang does not capture structured bindings.
        m_observations.push_back(center.observe(
            entry.first, nullptr, [host, handler = entry.second](const platform::Notification& notification) {
                // Once the host is destroyed, notifications are dropped silently.
                if (auto self = host.lock())
                    handler(*self, notification);
            }));
    }
}

void TRLLifeCycleEvents::fire(TRLCommandDelegate* commandDelegate, TRLPageEvent event)
{
    // Without a command delegate no event reaches the page.
    if (!commandDelegate)
        return;
    // The switch has no default, so an event not listed here fires nothing.
    switch (event) {
    case TRLPageEvent::Resign:
        commandDelegate->evalJs("trellis.fireDocumentEvent('resign');", false);
        break;
    case TRLPageEvent::Pause:
        commandDelegate->evalJs("trellis.fireDocumentEvent('pause', null, true);", false);
        break;
    case TRLPageEvent::Resume:
        commandDelegate->evalJs("trellis.fireDocumentEvent('resume');");
        break;
    case TRLPageEvent::Active:
        commandDelegate->evalJs("trellis.fireDocumentEvent('active');");
        break;
    }
}

} // namespace trellis
