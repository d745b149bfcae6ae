// SPDX-License-Identifier: MIT
#include "platform/foundation/CallbackGuard.h"

#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace platform {

namespace {

// Atomic so that any thread may set or read it; while null, lines go to standard error.
std::atomic<Log*> g_log { nullptr };

std::string describe(std::exception_ptr exception)
{
    try {
        // A null exception_ptr is never rethrown and ends as "unknown exception", as does a thrown
        // object not derived from std::exception.
        if (exception)
            std::rethrow_exception(exception);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
    }
    return "unknown exception";
}

} // namespace

void setCallbackGuardLog(Log* log) noexcept
{
    g_log.store(log);
}

void reportCallbackException(std::string_view where, std::exception_ptr exception) noexcept
{
    try {
        std::string line = std::string(where) + ": exception in a callback: " + describe(exception);
        // Loaded once into a local, so the null check and the write use the same pointer.
        if (Log* log = g_log.load()) {
            log->write(line);
            return;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    } catch (...) {
        // Out of memory or a failing log: nothing more can be said.
        std::fputs("exception in a callback (could not be logged)\n", stderr);
    }
}

} // namespace platform
