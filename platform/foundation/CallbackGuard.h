// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

class Log;

// Every entry into our code from a C callback (GLib sources, GTK and WebKit
// signals, asynchronous WebKit answers, POSIX signal watches) runs its body
// through `guardCallback`: an exception must never unwind through C frames.
// One that escapes the body is logged as "<where>: exception in a callback:
// <message>" and the callback returns `fallback` (or nothing); the program
// carries on.
//
// The line goes to the log set with `setCallbackGuardLog` (the run's log),
// or to standard error while none is set. Any thread may use it.
void setCallbackGuardLog(Log* log) noexcept;

// Sets the guard's log for its own lifetime (declare it right after the log).
class ScopedCallbackGuardLog {
public:
    explicit ScopedCallbackGuardLog(Log& log) noexcept { setCallbackGuardLog(&log); }
    ~ScopedCallbackGuardLog() { setCallbackGuardLog(nullptr); }
    ScopedCallbackGuardLog(const ScopedCallbackGuardLog&) = delete;
    ScopedCallbackGuardLog& operator=(const ScopedCallbackGuardLog&) = delete;
};

// Writes the line for an exception caught at `where` (the current exception
// while inside a catch block). Never throws.
void reportCallbackException(std::string_view where, std::exception_ptr exception) noexcept;

template <typename Body> void guardCallback(std::string_view where, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        reportCallbackException(where, std::current_exception());
    }
}

template <typename Result, typename Body>
Result guardCallback(std::string_view where, Result fallback, Body&& body) noexcept
{
    static_assert(std::is_nothrow_move_constructible_v<Result>);
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        reportCallbackException(where, std::current_exception());
    }
    return fallback;
}

} // namespace platform
