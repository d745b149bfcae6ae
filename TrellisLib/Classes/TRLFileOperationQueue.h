// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/WorkQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace trellis {

// The one serial queue of the container's file maintenance: web storage
// backup and restore, the legacy storage location fix and the
// temporary-directory purge. No two pieces of work run at once.
//
// Synchronous paths stay synchronous: `sync` runs the work on the calling
// thread (usually the main thread), waiting for any work in progress.
// `async` queues the work for the background queue; queued work runs one
// piece after the other in the order queued. Work may call `sync` on the same
// queue (it runs at once, nested). Any thread may use the queue.
class TRLFileOperationQueue {
public:
    explicit TRLFileOperationQueue(platform::WorkQueue& background);
    ~TRLFileOperationQueue();
    TRLFileOperationQueue(const TRLFileOperationQueue&) = delete;
    TRLFileOperationQueue& operator=(const TRLFileOperationQueue&) = delete;

    void sync(const std::function<void()>& work);
    void async(std::function<void()> work);

private:
    struct State {
        std::recursive_mutex running; // held while a piece of work runs
        std::mutex pendingMutex;
        std::deque<std::function<void()>> pending;
        bool draining { false };
    };
    static void drain(const std::shared_ptr<State>& state);

    platform::WorkQueue& m_background;
    // Shared with queued drain tasks, which may outlive the queue object.
    std::shared_ptr<State> m_state;
};

} // namespace trellis
