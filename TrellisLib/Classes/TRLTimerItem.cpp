// SPDX-License-Identifier: MIT
#include "TRLTimerItem.h"

namespace trellis {

TRLTimerItem::TRLTimerItem(std::string name, double started)
    : m_name(std::move(name))
    , m_started(started)
{
}

void TRLTimerItem::log(platform::Log& log) const
{
    // Without an end the difference is 0; started 10.5 and ended 10.75 gives 0.25 s, so 250 ms.
    double milliseconds = (m_ended.value_or(m_started) - m_started) * 1000.0;
    log.format("[TRLTimer][{}] {:f}ms", m_name, milliseconds);
}

} // namespace trellis
