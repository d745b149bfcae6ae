// SPDX-License-Identifier: MIT
#include "TRLFileOperationQueue.h"

namespace trellis {

TRLFileOperationQueue::TRLFileOperationQueue(platform::WorkQueue& background)
    : m_background(background)
    , m_state(std::make_shared<State>())
{
}

TRLFileOperationQueue::~TRLFileOperationQueue() = default;

void TRLFileOperationQueue::sync(const std::function<void()>& work)
{
    // The recursive mutex makes sync wait for a running drain piece, yet work already holding it
    // on the same thread enters at once.
    std::lock_guard lock(m_state->running);
    work();
}

void TRLFileOperationQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_state->pendingMutex);
        m_state->pending.push_back(std::move(work));
        // While a drain task is out it will pick this work up, so only the first async after an
        // idle spell submits a task.
        if (m_state->draining)
            return;
        m_state->draining = true;
    }
    // The task holds the state by shared_ptr, so it keeps working after the queue object is
    // destroyed.
    m_background.submit([state = m_state] { drain(state); });
}

void TRLFileOperationQueue::drain(const std::shared_ptr<State>& state)
{
    // One drain task at a time takes queued work in order.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(state->pendingMutex);
            if (state->pending.empty()) {
                // Cleared under the same lock as the empty check, so a racing async either gets
                // its work taken here or submits a new drain.
                state->draining = false;
                return;
            }
            work = std::move(state->pending.front());
            state->pending.pop_front();
        }
        // The running lock is taken only after pendingMutex is released, so async callers never
        // wait for running work.
        std::lock_guard lock(state->running);
        work();
    }
}

} // namespace trellis
