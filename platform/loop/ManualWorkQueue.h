// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"

#include <deque>
#include <mutex>

namespace platform {

// The test queue: tasks wait until the test drains the queue. `drain` runs
// them, in the order submitted, on a thread of its own (never the main
// thread) and returns when they, and any they submit meanwhile, are done.
class ManualWorkQueue final : public WorkQueue {
public:
    void submit(Task task) override;

    std::size_t drain();
    std::size_t pendingCount() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
};

}  // namespace platform
