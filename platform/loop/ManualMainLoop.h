// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/loop/DelayedTasks.h"
#include "platform/loop/MainLoop.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The test loop: nothing runs until the test turns it. The thread that
// creates it is the main thread. Delayed tasks are due by the monotonic
// reading of the clock it is given (a FakeClock in tests).
class ManualMainLoop final : public MainLoop {
public:
    explicit ManualMainLoop(const Clock& clock);
    // Drops the tasks still waiting, and those that dropping them posts.
    ~ManualMainLoop() override;

    void post(Task task) override;
    void postAfter(double delaySeconds, Task task) override;
    bool isMainThread() const override;

    // Runs the first due task; false when none is due.
    bool runOne();
    // Runs due tasks, including those they post, until none is due. Returns
    // how many ran.
    std::size_t runUntilIdle();
    // Due tasks waiting, and delayed tasks not yet due.
    std::size_t pendingCount() const;
    std::size_t delayedCount() const;

private:
    const Clock& m_clock;
    std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::deque<Task> m_ready;
    DelayedTasks m_delayed;
};

}  // namespace platform
