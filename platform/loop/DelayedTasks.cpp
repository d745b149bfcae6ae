// SPDX-License-Identifier: MIT
#include "platform/loop/DelayedTasks.h"

#include <algorithm>
#include <iterator>

namespace platform {

void DelayedTasks::add(double due, Task task)
{
    // The sequence grows with each add and breaks ties between equal due times.
    m_tasks.push_back(Delayed { due, m_sequence++, std::move(task) });
}

void DelayedTasks::moveDue(double now, std::deque<Task>& ready)
{
    // Tasks not yet due stay in front, in their order; due ones end up at the back.
    auto split = std::stable_partition(
        m_tasks.begin(), m_tasks.end(), [&](const Delayed& delayed) { return delayed.due > now; });
    std::vector<Delayed> due;
    std::move(split, m_tasks.end(), std::back_inserter(due));
    m_tasks.erase(split, m_tasks.end());
    // Example: A due 2, B due 1, C due 2, added in that order, with now 3: ready receives B, A, C.
    std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
        return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
    });
    for (auto& delayed : due)
        ready.push_back(std::move(delayed.task));
}

std::size_t DelayedTasks::countDue(double now) const
{
    // Uses due <= now, the same cut as moveDue, so a task due exactly now counts as due.
    return static_cast<std::size_t>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [&](const Delayed& delayed) { return delayed.due <= now; }));
}

std::size_t DelayedTasks::countLater(double now) const
{
    return m_tasks.size() - countDue(now);
}

std::optional<double> DelayedTasks::nextDue() const
{
    if (m_tasks.empty())
        return std::nullopt;
    // A linear scan, since the vector is kept unsorted.
    return std::min_element(m_tasks.begin(), m_tasks.end(), [](const Delayed& a, const Delayed& b) {
        return a.due < b.due;
    })->due;
}

} // namespace platform
