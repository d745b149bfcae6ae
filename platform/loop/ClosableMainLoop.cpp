// SPDX-License-Identifier: MIT
#include "platform/loop/ClosableMainLoop.h"

#include <utility>

namespace platform {

// Shared so the wrappers already handed to the inner loop can still check the state after this
// object is destroyed.
ClosableMainLoop::ClosableMainLoop(MainLoop& inner)
    : m_inner(inner)
    , m_state(std::make_shared<State>())
{
}

ClosableMainLoop::~ClosableMainLoop()
{
    close();
}

Task ClosableMainLoop::keep(Task task)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // Closed: an empty task is returned, so the caller posts nothing and the task is destroyed
        // with this parameter.
        if (m_state->closed)
            return {};
        // Ids start at 1 and are never reused, so each wrapper finds only its own entry.
        id = ++m_state->nextId;
        m_state->waiting.emplace(id, std::move(task));
    }
    // The stand-in holds only the shared state: it may outlive everything
    // the task used.
    return [state = m_state, id] {
        Task run;
        {
            std::lock_guard lock(state->mutex);
            auto entry = state->waiting.find(id);
            if (entry == state->waiting.end())
                return;
            // Taken out and erased under the lock, so it runs at most once, and run outside the
            // lock, so the task may post again without blocking on this mutex.
            run = std::move(entry->second);
            state->waiting.erase(entry);
        }
        run();
    };
}

void ClosableMainLoop::post(Task task)
{
    if (auto standIn = keep(std::move(task)))
        m_inner.post(std::move(standIn));
}

void ClosableMainLoop::postAfter(double delaySeconds, Task task)
{
    if (auto standIn = keep(std::move(task)))
        m_inner.postAfter(delaySeconds, std::move(standIn));
}

void ClosableMainLoop::close()
{
    std::map<std::uint64_t, Task> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        dropped.swap(m_state->waiting);
    }
    // Destroyed here, outside the lock: a task's captures may post again.
}

bool ClosableMainLoop::isClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

} // namespace platform
