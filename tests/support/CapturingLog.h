// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Keeps every line for tests to inspect; optionally echoes to stderr.
class CapturingLog final : public Log {
public:
    void write(std::string_view line) override;
    // Also writes each line to standard error (the default when the
    // environment sets TRELLIS_LOG_ECHO).
    void setEcho(bool echo);

    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;              // an exact line
    bool containsSubstring(std::string_view text) const;     // part of any line
    std::size_t count(std::string_view line) const;           // exact matches
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    bool m_echo { std::getenv("TRELLIS_LOG_ECHO") != nullptr };
};

}  // namespace platform
