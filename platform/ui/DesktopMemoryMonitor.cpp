// SPDX-License-Identifier: MIT
#include "platform/ui/DesktopMemoryMonitor.h"

#include "platform/foundation/CallbackGuard.h"

#include <gio/gio.h>

namespace platform {

// The handler is connected only when GIO supplies a default monitor; the destructor checks the
// same null and then skips disconnecting and releasing.
DesktopMemoryMonitor::DesktopMemoryMonitor(std::function<void()> onLowMemory)
    : m_onLowMemory(std::move(onLowMemory))
    , m_monitor(g_memory_monitor_dup_default())
{
    if (!m_monitor)
        return;
    g_signal_connect(m_monitor, "low-memory-warning",
        G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer data) {
            auto* self = static_cast<DesktopMemoryMonitor*>(data);
            // The warning level is ignored, so every level calls the stored callback, run through
            // guardCallback under a label naming the signal.
            guardCallback("DesktopMemoryMonitor low-memory-warning", [&] { self->m_onLowMemory(); });
        }),
        this);
}

DesktopMemoryMonitor::~DesktopMemoryMonitor()
{
    if (!m_monitor)
        return;
    // Disconnecting by `this` before dropping the reference means a later signal on the shared
    // monitor cannot reach this destroyed object through the raw pointer.
    g_signal_handlers_disconnect_by_data(m_monitor, this);
    g_object_unref(m_monitor);
}

} // namespace platform
