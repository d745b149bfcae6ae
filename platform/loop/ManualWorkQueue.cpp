// SPDX-License-Identifier: MIT
#include "platform/loop/ManualWorkQueue.h"

#include <thread>

namespace platform {

void ManualWorkQueue::submit(Task task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

std::size_t ManualWorkQueue::drain()
{
    std::size_t count = 0;
    // A new thread, joined before returning, so count is read only after the worker stops writing
    // it, and tasks never run on the caller's thread.
    std::thread worker([this, &count] {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(m_mutex);
                // Checked again under the lock on each pass, so tasks submitted while draining
                // also run.
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (task)
                task();
            ++count;
        }
    });
    worker.join();
    return count;
}

std::size_t ManualWorkQueue::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

} // namespace platform
