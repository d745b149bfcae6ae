// SPDX-License-Identifier: MIT
#include "platform/ThreadMainLoop.h"

#include <algorithm>
#include <chrono>

namespace platform {

ThreadMainLoop::ThreadMainLoop(const Clock& clock)
    : m_clock(clock)
    , m_mainThread(std::this_thread::get_id())
{
}

// notify_all wakes run whether it waits without a limit or until the next due time.
void ThreadMainLoop::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void ThreadMainLoop::postAfter(double delaySeconds, Task task)
{
    double due = m_clock.monotonicSeconds() + std::max(0.0, delaySeconds);
    {
        std::lock_guard lock(m_mutex);
        m_delayed.push_back(Delayed { due, m_sequence++, std::move(task) });
    }
    m_wake.notify_all();
}

bool ThreadMainLoop::isMainThread() const
{
    // Locks because run replaces m_mainThread.
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_mainThread;
}

void ThreadMainLoop::run(bool untilIdle)
{
    std::unique_lock lock(m_mutex);
    // The thread calling run becomes the main thread, replacing the one that constructed the loop.
    m_mainThread = std::this_thread::get_id();
    while (!m_quit) {
        double now = m_clock.monotonicSeconds();
        std::vector<Delayed> due;
        auto split = std::stable_partition(
            m_delayed.begin(), m_delayed.end(), [&](const Delayed& delayed) { return delayed.due > now; });
        std::move(split, m_delayed.end(), std::back_inserter(due));
        m_delayed.erase(split, m_delayed.end());
        std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        for (auto& delayed : due)
            m_ready.push_back(std::move(delayed.task));

        if (!m_ready.empty()) {
            Task task = std::move(m_ready.front());
            m_ready.pop_front();
            // The lock is released while the task runs, so the task may post or call quit without
            // blocking on the mutex.
            lock.unlock();
            if (task)
                task();
            lock.lock();
            continue;
        }
        // Nothing ready and nothing delayed: runUntilIdle returns, otherwise the loop sleeps until
        // a post or quit.
        if (m_delayed.empty()) {
            if (untilIdle)
                break;
            m_wake.wait(lock);
            continue;
        }
        double next = std::min_element(m_delayed.begin(), m_delayed.end(), [](const Delayed& a, const Delayed& b) {
            return a.due < b.due;
        })->due;
        // Example: next due 12.0, now 11.7, so it waits 0.3 s; a post or quit wakes it sooner and
        // the loop recomputes.
        double wait = std::max(0.0, next - now);
        m_wake.wait_for(lock, std::chrono::duration<double>(wait));
    }
    // Cleared so the loop can run again; a quit made while run is not running makes the next run
    // return at once.
    m_quit = false;
}

void ThreadMainLoop::quit()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
}

} // namespace platform
