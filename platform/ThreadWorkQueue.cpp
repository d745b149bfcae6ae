// SPDX-License-Identifier: MIT
#include "platform/ThreadWorkQueue.h"

#include <algorithm>

namespace platform {

ThreadWorkQueue::ThreadWorkQueue(unsigned threadCount)
{
    // A count of zero still gives one worker.
    threadCount = std::max(1u, threadCount);
    m_workers.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        m_workers.emplace_back([this] { run(); });
}

ThreadWorkQueue::~ThreadWorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so a worker between its check and its wait cannot miss the notify.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void ThreadWorkQueue::submit(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // One task needs only one worker woken.
    m_wake.notify_one();
}

void ThreadWorkQueue::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups; a worker returns only once stopping
            // is set and the queue is empty.
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Queued tasks still run after the stop request.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs without the lock so workers execute tasks in parallel; an empty task is skipped.
        if (task)
            task();
    }
}

} // namespace platform
