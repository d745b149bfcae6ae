// SPDX-License-Identifier: MIT
#include "platform/loop/ThreadMainLoop.h"

#include <algorithm>
#include <chrono>

namespace platform {

// The creating thread counts as the main thread until run records its caller.
ThreadMainLoop::ThreadMainLoop(const Clock& clock)
    : m_clock(clock)
    , m_mainThread(std::this_thread::get_id())
{
}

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
        m_delayed.add(due, std::move(task));
    }
    m_wake.notify_all();
}

bool ThreadMainLoop::isMainThread() const
{
    // Locked because run may rewrite the recorded thread id at the same time.
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_mainThread;
}

void ThreadMainLoop::run(bool untilIdle)
{
    std::unique_lock lock(m_mutex);
    m_mainThread = std::this_thread::get_id();
    while (!m_quit) {
        double now = m_clock.monotonicSeconds();
        m_delayed.moveDue(now, m_ready);

        if (!m_ready.empty()) {
            Task task = std::move(m_ready.front());
            m_ready.pop_front();
            // Unlocked while the task runs so it can post again; afterwards the due delayed tasks
            // are collected afresh.
            lock.unlock();
            if (task)
                task();
            lock.lock();
            continue;
        }
        if (m_delayed.empty()) {
            if (untilIdle)
                break;
            // Nothing ready or delayed: sleeps until post, postAfter or quit notifies.
            m_wake.wait(lock);
            continue;
        }
        double next = *m_delayed.nextDue();
        // Example: next due at 10.5 with now 10.2 gives a 0.3 s wait; a spurious or early wake
        // just loops and checks again.
        double wait = std::max(0.0, next - now);
        m_wake.wait_for(lock, std::chrono::duration<double>(wait));
    }
    // Reset so a later run works; a quit made before run ends that run at once.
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
