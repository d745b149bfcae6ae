// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A small pool of worker threads. The destructor finishes the queued tasks
// and joins the workers.
class ThreadWorkQueue final : public WorkQueue {
public:
    explicit ThreadWorkQueue(unsigned threadCount = 2);
    ~ThreadWorkQueue() override;
    ThreadWorkQueue(const ThreadWorkQueue&) = delete;
    ThreadWorkQueue& operator=(const ThreadWorkQueue&) = delete;

    void submit(Task task) override;

    // Waits until no task is queued or running (tasks may submit more while
    // it waits). False when that has not happened within `timeoutSeconds`.
    bool waitUntilIdle(double timeoutSeconds);
    // Finishes the queued tasks and joins the workers; tasks submitted later
    // are dropped (destroyed at once). The destructor stops too.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    unsigned m_running { 0 };
    std::deque<Task> m_tasks;
    bool m_stopping { false };
    bool m_stopped { false }; // the workers are joined
    std::vector<std::thread> m_workers;
};

} // namespace platform
