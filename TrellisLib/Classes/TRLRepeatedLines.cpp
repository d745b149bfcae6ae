// SPDX-License-Identifier: MIT
#include "TRLRepeatedLines.h"

#include <fmt/format.h>

namespace trellis {

std::string TRLRepeatedLines::grouped(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    // A comma goes in every three digits from the right. 52681 gets one at index 2 and becomes
    // "52,681"; 123 gets none because at starts at 0.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

void TRLRepeatedLines::writeCount(const Seen& seen)
{
    // A cause seen only once writes no count.
    if (seen.repeats > 0)
        m_log.format("{} … {} more like this", seen.line, grouped(seen.repeats));
}

void TRLRepeatedLines::write(const std::string& cause, const std::string& page, const std::string& line)
{
    std::lock_guard lock(m_mutex);
    // With the table full and a new cause arriving, every count is written and all causes are
    // forgotten before it is added.
    if (m_causes.size() >= kMaxCauses && !m_causes.contains(cause))
        flushLocked();
    auto [it, added] = m_causes.try_emplace(cause);
    Seen& seen = it->second;
    // For the same cause and page the line is only counted. Another page writes the old count,
    // then its own line.
    if (!added && seen.page == page) {
        ++seen.repeats;
        return;
    }
    if (!added)
        writeCount(seen);
    seen = Seen { page, line, 0 };
    m_log.write(line);
}

void TRLRepeatedLines::flush()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
}

void TRLRepeatedLines::flushLocked()
{
    for (const auto& [cause, seen] : m_causes)
        writeCount(seen);
    m_causes.clear();
}

} // namespace trellis
