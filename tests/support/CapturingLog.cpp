// SPDX-License-Identifier: MIT
#include "support/CapturingLog.h"

#include <algorithm>
#include <cstdio>

namespace platform {

void CapturingLog::write(std::string_view line)
{
    // Every member takes the same mutex, so lines written from several threads are each stored
    // whole and in the order they arrive.
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line);
    // The echo happens while the lock is still held, so echoed lines never interleave on stderr.
    if (m_echo) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
}

void CapturingLog::setEcho(bool echo)
{
    std::lock_guard lock(m_mutex);
    m_echo = echo;
}

std::vector<std::string> CapturingLog::lines() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can iterate over it while other threads keep writing.
    return m_lines;
}

bool CapturingLog::contains(std::string_view line) const
{
    // Delegates to count, which compares whole lines, so "abc" does not match a logged "abcd".
    return count(line) > 0;
}

bool CapturingLog::containsSubstring(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(
        m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::size_t CapturingLog::count(std::string_view line) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_lines.begin(), m_lines.end(), line));
}

void CapturingLog::clear()
{
    std::lock_guard lock(m_mutex);
    // Only the stored lines are dropped; the echo setting is kept.
    m_lines.clear();
}

} // namespace platform
