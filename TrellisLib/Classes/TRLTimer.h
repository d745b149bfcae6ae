// SPDX-License-Identifier: MIT
#pragma once

#include "TRLTimerItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace trellis {

// The registry of running named timers; one per runtime (TRLRuntime::timer()).
// Names compare without regard to letter case; the log lines carry the name
// as the caller wrote it. Main thread only.
class TRLTimer {
public:
    TRLTimer(platform::Clock& clock, platform::Log& log);
    TRLTimer(const TRLTimer&) = delete;
    TRLTimer& operator=(const TRLTimer&) = delete;

    // What callers use.
    void start(std::string_view name) { add(name); }
    void stop(std::string_view name) { remove(name); }
    void clearAll() { removeAll(); }

    // Starts a timer now; a name already running logs "Timer called '%@'
    // already exists." and keeps the running timer's start.
    void add(std::string_view name);
    // Stops a timer and logs "[TRLTimer][%@] %fms"; a name not running logs
    // "Timer called '%@' does not exist.".
    void remove(std::string_view name);
    // Drops every running timer without logging.
    void removeAll();

    // Lower-cased name -> running timer.
    const std::unordered_map<std::string, TRLTimerItem>& items() const { return m_items; }

private:
    platform::Clock& m_clock;
    platform::Log& m_log;
    std::unordered_map<std::string, TRLTimerItem> m_items;
};

} // namespace trellis
