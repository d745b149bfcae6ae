// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/loop/DelayedTasks.h"
#include "platform/loop/MainLoop.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A real main loop without a toolkit, for running headless: the thread that
// calls `run` is the main thread until `quit`.
class ThreadMainLoop final : public MainLoop {
public:
    explicit ThreadMainLoop(const Clock& clock);

    void post(Task task) override;
    void postAfter(double delaySeconds, Task task) override;
    bool isMainThread() const override;

    // Runs tasks until `quit` is called, or, with `untilIdle`, until no task is
    // ready and none is delayed.
    void run(bool untilIdle = false);
    void quit();

private:
    const Clock& m_clock;
    std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_ready;
    DelayedTasks m_delayed;
    bool m_quit { false };
};

}  // namespace platform
