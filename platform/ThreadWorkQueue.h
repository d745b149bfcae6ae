// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WorkQueue.h"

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

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping { false };
    std::vector<std::thread> m_workers;
};

}  // namespace platform
