// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/Toolkit.h"

#include "platform/foundation/CallbackGuard.h"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>

namespace platform {

bool initializeToolkit(int* argc, char*** argv)
{
    return gtk_init_check(argc, argv);
}

void watchTerminationSignals(std::function<void(int)> onSignal)
{
    // Both signals share one callable. Each watch holds a reference, so the callable lives as long
    // as any watch does.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(onSignal));
    for (int signal : { SIGINT, SIGTERM }) {
        struct Watch {
            std::shared_ptr<std::function<void(int)>> onSignal;
            int signal;
        };
        // GLib runs the callback on the main context rather than inside the signal handler, so the
        // callable may do any work. The destroy notify deletes the Watch when its source is
        // removed.
        g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, signal,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                guardCallback("termination signal", [&] { (*watch->onSignal)(watch->signal); });
                // Continuing keeps the watch for every later signal.
                return G_SOURCE_CONTINUE;
            },
            new Watch { shared, signal }, [](gpointer data) { delete static_cast<Watch*>(data); });
    }
}

} // namespace platform
