// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

typedef struct _GMemoryMonitor GMemoryMonitor;

namespace platform {

// The desktop's memory pressure (GIO's memory monitor): every
// "low-memory-warning", whatever its level, calls `onLowMemory` on the main
// context. Main thread only.
class DesktopMemoryMonitor {
public:
    explicit DesktopMemoryMonitor(std::function<void()> onLowMemory);
    ~DesktopMemoryMonitor();
    DesktopMemoryMonitor(const DesktopMemoryMonitor&) = delete;
    DesktopMemoryMonitor& operator=(const DesktopMemoryMonitor&) = delete;

    // The monitor listened to; none when GIO offers none.
    GMemoryMonitor* monitor() const { return m_monitor; }

private:
    std::function<void()> m_onLowMemory;
    GMemoryMonitor* m_monitor { nullptr };
};

} // namespace platform
