// SPDX-License-Identifier: MIT
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

// The most bytes of one value a log line shows.
inline constexpr std::size_t kLogValueCap = 1024;

// A value from outside (a page, a file, a server) as a log line may show it:
// control characters and line separators as escapes ("\n", "\x1b",
// "\u{2028}"), bytes that are not UTF-8 as "\xNN", and at most `cap` bytes
// of the value followed by "...[N more bytes]". A value that needs none of
// this is kept as it is.
std::string loggable(std::string_view value, std::size_t cap = kLogValueCap);

// The system log: fixed English lines without levels. Any thread may write.
//
// `write` takes a fixed line. A line that shows values goes through
// `format`: every text argument is made `loggable`, so a value can neither
// start a line of its own nor flood the log.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view line) = 0;

    template<typename... Args>
    void format(fmt::format_string<Args...> format, Args&&... args)
    {
        auto values = std::make_tuple(loggableArgument(std::forward<Args>(args))...);
        write(std::apply(
            [&](const auto&... value) { return fmt::vformat(fmt::string_view(format), fmt::make_format_args(value...)); },
            values));
    }

private:
    template<typename T>
    static auto loggableArgument(T&& argument)
    {
        using Plain = std::remove_cvref_t<T>;
        if constexpr (std::is_convertible_v<const Plain&, std::string_view>)
            return loggable(std::string_view(argument));
        else
            return Plain(std::forward<T>(argument));
    }
};

// Drops every line (fuzz targets and benchmarks that must not log).
class NullLog final : public Log {
public:
    void write(std::string_view) override { }
};

// Writes each line to standard error.
class StderrLog final : public Log {
public:
    void write(std::string_view line) override;

private:
    std::mutex m_mutex;
};

}  // namespace platform
