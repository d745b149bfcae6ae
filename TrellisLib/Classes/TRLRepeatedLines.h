// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace trellis {

// Keeps one page from flooding the log with one line: the first line of a
// cause from a page is written, its repeats are only counted. The count is
// written, after the first line's text, as "… N more like this" when the
// same cause comes from another page, at `flush`, and when this goes. At
// most kMaxCauses causes are kept: a new one past that writes and forgets
// the counts kept so far. Any thread.
class TRLRepeatedLines {
public:
    static constexpr std::size_t kMaxCauses = 256;

    explicit TRLRepeatedLines(platform::Log& log)
        : m_log(log)
    {
    }
    ~TRLRepeatedLines() { flush(); }
    TRLRepeatedLines(const TRLRepeatedLines&) = delete;
    TRLRepeatedLines& operator=(const TRLRepeatedLines&) = delete;

    // `page` names the page (its document) the line is about.
    void write(const std::string& cause, const std::string& page, const std::string& line);
    // Writes the counts kept so far and forgets every page.
    void flush();

    // "52,681": a count as the log writes it.
    static std::string grouped(std::uint64_t count);

private:
    struct Seen {
        std::string page;
        std::string line;
        std::uint64_t repeats { 0 };
    };
    void writeCount(const Seen& seen);
    void flushLocked();

    platform::Log& m_log;
    std::mutex m_mutex;
    std::map<std::string, Seen> m_causes;
};

} // namespace trellis
