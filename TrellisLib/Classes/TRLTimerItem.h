// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <optional>
#include <string>

namespace trellis {

// One running named timer. Times are wall-clock seconds since 1970.
class TRLTimerItem {
public:
    TRLTimerItem(std::string name, double started);

    const std::string& name() const { return m_name; } // as the caller wrote it when starting
    double started() const { return m_started; }
    const std::optional<double>& ended() const { return m_ended; }
    void setEnded(double ended) { m_ended = ended; }

    // Logs "[TRLTimer][%@] %fms": the name and the milliseconds from start to
    // end (0 while the timer has not ended).
    void log(platform::Log& log) const;

private:
    std::string m_name;
    double m_started;
    std::optional<double> m_ended;
};

} // namespace trellis
