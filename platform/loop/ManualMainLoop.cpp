// SPDX-License-Identifier: MIT
#include "platform/loop/ManualMainLoop.h"

#include <algorithm>

namespace platform {

ManualMainLoop::ManualMainLoop(const Clock& clock)
    : m_clock(clock)
    , m_mainThread(std::this_thread::get_id())
{
}

ManualMainLoop::~ManualMainLoop()
{
    // Releasing a task may release what posts again (a view that cancels its
    // load as it goes away): drop batches, outside the lock, until none is left.
    for (;;) {
        std::deque<Task> ready;
        DelayedTasks delayed;
        {
            std::lock_guard lock(m_mutex);
            if (m_ready.empty() && m_delayed.empty())
                return;
            ready.swap(m_ready);
            std::swap(delayed, m_delayed);
        }
    }
}

void ManualMainLoop::post(Task task)
{
    std::lock_guard lock(m_mutex);
    m_ready.push_back(std::move(task));
}

void ManualMainLoop::postAfter(double delaySeconds, Task task)
{
    double due = m_clock.monotonicSeconds() + std::max(0.0, delaySeconds);
    std::lock_guard lock(m_mutex);
    m_delayed.add(due, std::move(task));
}

bool ManualMainLoop::isMainThread() const
{
    return std::this_thread::get_id() == m_mainThread;
}

bool ManualMainLoop::runOne()
{
    Task task;
    {
        std::lock_guard lock(m_mutex);
        // Delayed tasks that have become due join the ready queue in due order
        // (ties in the order posted), behind the tasks already waiting there.
        m_delayed.moveDue(m_clock.monotonicSeconds(), m_ready);
        if (m_ready.empty())
            return false;
        task = std::move(m_ready.front());
        m_ready.pop_front();
    }
    if (task)
        task();
    return true;
}

std::size_t ManualMainLoop::runUntilIdle()
{
    std::size_t count = 0;
    while (runOne())
        ++count;
    return count;
}

std::size_t ManualMainLoop::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_ready.size() + m_delayed.countDue(m_clock.monotonicSeconds());
}

std::size_t ManualMainLoop::delayedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_delayed.countLater(m_clock.monotonicSeconds());
}

} // namespace platform
