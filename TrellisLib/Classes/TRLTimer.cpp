// SPDX-License-Identifier: MIT
#include "TRLTimer.h"

#include "TRLSettings.h"

namespace trellis {

TRLTimer::TRLTimer(platform::Clock& clock, platform::Log& log)
    : m_clock(clock)
    , m_log(log)
{
    m_items.reserve(6);
}

void TRLTimer::add(std::string_view name)
{
    // The lower-cased key makes "Boot" and "boot" one timer, while the item keeps the name as
    // written, so log lines show the caller's spelling.
    std::string key = TRLLowercase(name);
    if (m_items.contains(key)) {
        m_log.format("Timer called '{}' already exists.", name);
        return;
    }
    m_items.emplace(std::move(key), TRLTimerItem(std::string(name), m_clock.wallSeconds()));
}

void TRLTimer::remove(std::string_view name)
{
    auto found = m_items.find(TRLLowercase(name));
    if (found == m_items.end()) {
        m_log.format("Timer called '{}' does not exist.", name);
        return;
    }
    // The end is stamped before logging so the line shows the elapsed time rather than 0; the
    // entry is erased only after it has logged.
    found->second.setEnded(m_clock.wallSeconds());
    found->second.log(m_log);
    m_items.erase(found);
}

void TRLTimer::removeAll()
{
    m_items.clear();
}

} // namespace trellis
