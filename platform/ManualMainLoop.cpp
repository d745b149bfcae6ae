// SPDX-License-Identifier: MIT
#include "platform/ManualMainLoop.h"

#include <algorithm>

namespace platform {

// The thread that constructs the loop is the one isMainThread answers true for; the clock is held
// by reference and must outlive the loop.
ManualMainLoop::ManualMainLoop(const Clock& clock)
    : m_clock(clock)
    , m_mainThread(std::this_thread::get_id())
{
}

void ManualMainLoop::post(Task task)
{
    std::lock_guard lock(m_mutex);
    m_ready.push_back(std::move(task));
}

void ManualMainLoop::postAfter(double delaySeconds, Task task)
{
    // The due time is fixed when posting, and a negative delay counts as zero: posting at clock
    // 10.0 with delay 0.5 gives 10.5, with delay -3 gives 10.0.
    double due = m_clock.monotonicSeconds() + std::max(0.0, delaySeconds);
    std::lock_guard lock(m_mutex);
    // The sequence number breaks ties between equal due times so they run in the order posted.
    m_delayed.push_back(Delayed { due, m_sequence++, std::move(task) });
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
        double now = m_clock.monotonicSeconds();
        std::vector<Delayed> due;
        // Tasks not yet due stay in front, in their order; the due ones end up after split.
        auto split = std::stable_partition(
            m_delayed.begin(), m_delayed.end(), [&](const Delayed& delayed) { return delayed.due > now; });
        std::move(split, m_delayed.end(), std::back_inserter(due));
        m_delayed.erase(split, m_delayed.end());
        std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        for (auto& delayed : due)
            m_ready.push_back(std::move(delayed.task));
        // False only when nothing is ready even after the due tasks were moved over.
        if (m_ready.empty())
            return false;
        task = std::move(m_ready.front());
        m_ready.pop_front();
    }
    // The task runs outside the lock, so it may post more tasks; an empty task is still dequeued
    // and counted.
    if (task)
        task();
    return true;
}

std::size_t ManualMainLoop::runUntilIdle()
{
    std::size_t count = 0;
    // Tasks posted by running tasks are run and counted too, so a task that always posts another
    // keeps this loop going.
    while (runOne())
        ++count;
    return count;
}

std::size_t ManualMainLoop::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    double now = m_clock.monotonicSeconds();
    // Delayed tasks already due but not yet moved to the ready queue count as pending, not as
    // delayed.
    return m_ready.size()
        + static_cast<std::size_t>(std::count_if(
            m_delayed.begin(), m_delayed.end(), [&](const Delayed& delayed) { return delayed.due <= now; }));
}

std::size_t ManualMainLoop::delayedCount() const
{
    std::lock_guard lock(m_mutex);
    double now = m_clock.monotonicSeconds();
    return static_cast<std::size_t>(
        std::count_if(m_delayed.begin(), m_delayed.end(), [&](const Delayed& delayed) { return delayed.due > now; }));
}

} // namespace platform
