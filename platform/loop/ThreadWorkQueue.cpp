// SPDX-License-Identifier: MIT
#include "platform/loop/ThreadWorkQueue.h"

#include <algorithm>
#include <chrono>

namespace platform {

ThreadWorkQueue::ThreadWorkQueue(unsigned threadCount)
{
    threadCount = std::max(1u, threadCount);
    m_workers.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        m_workers.emplace_back([this] { run(); });
}

ThreadWorkQueue::~ThreadWorkQueue()
{
    stop();
}

void ThreadWorkQueue::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

void ThreadWorkQueue::submit(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        // Once the workers are gone nothing would run it.
        if (m_stopped)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool ThreadWorkQueue::waitUntilIdle(double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(
        lock, std::chrono::duration<double>(timeoutSeconds), [this] { return m_tasks.empty() && m_running == 0; });
}

void ThreadWorkQueue::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Queued tasks still run after the stop request.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_running;
        }
        if (task)
            task();
        // Destroyed before the queue counts as idle: its captures may use
        // what the waiter is about to tear down.
        task = nullptr;
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
    }
}

} // namespace platform
