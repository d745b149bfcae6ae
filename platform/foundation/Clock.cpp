// SPDX-License-Identifier: MIT
#include "platform/foundation/Clock.h"

#include <chrono>

namespace platform {

double SystemClock::wallSeconds() const
{
    // Seconds since the system clock's epoch, with the fraction kept by the double duration.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonicSeconds() const
{
    // The origin is unspecified, so only differences between two readings carry meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
