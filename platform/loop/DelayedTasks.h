// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace platform {

// A main loop's delayed tasks, kept until they are due. Not locked: the loop
// that owns it guards it with its own mutex.
class DelayedTasks {
public:
    void add(double due, Task task);
    // Moves the tasks due at `now` to the end of `ready`, in due order, ties
    // in the order they were added.
    void moveDue(double now, std::deque<Task>& ready);
    std::size_t countDue(double now) const;
    std::size_t countLater(double now) const;
    // The earliest due time, or none when nothing waits.
    std::optional<double> nextDue() const;
    bool empty() const { return m_tasks.empty(); }

private:
    struct Delayed {
        double due;
        std::uint64_t sequence;
        Task task;
    };

    std::vector<Delayed> m_tasks;
    std::uint64_t m_sequence { 0 };
};

} // namespace platform
