// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

namespace platform {

// Wall and monotonic time in seconds. Timing rules (slices, warnings,
// delays) use the monotonic clock; dates (file times, timers' "started")
// use the wall clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double wallSeconds() const = 0;       // seconds since 1970
    virtual double monotonicSeconds() const = 0;  // arbitrary origin, never goes back
};

class SystemClock final : public Clock {
public:
    double wallSeconds() const override;
    double monotonicSeconds() const override;
};

// Test clock: both readings move only when the test advances them.
class FakeClock final : public Clock {
public:
    double wallSeconds() const override { return m_wall.load(); }
    double monotonicSeconds() const override { return m_monotonic.load(); }

    void advance(double seconds)
    {
        m_wall.store(m_wall.load() + seconds);
        m_monotonic.store(m_monotonic.load() + seconds);
    }
    void setWallSeconds(double seconds) { m_wall.store(seconds); }

private:
    std::atomic<double> m_wall { 1.7e9 };
    std::atomic<double> m_monotonic { 1000.0 };
};

}  // namespace platform
