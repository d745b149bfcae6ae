// SPDX-License-Identifier: MIT
#include "TRLFileOperationQueue.h"

#include "platform/loop/ManualWorkQueue.h"
#include "platform/loop/ThreadWorkQueue.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using trellis::TRLFileOperationQueue;

// ManualWorkQueue runs nothing until drain(), so order stays empty after three async calls.
// drain() then runs them first in, first out as 0, 1, 2, and each block checks that it is not on
// the test's thread.
TEST(FileOperationQueue, QueuedWorkRunsInOrderOffTheCallingThread)
{
    platform::ManualWorkQueue background;
    TRLFileOperationQueue queue(background);
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i)
        queue.async([&, i] {
            EXPECT_NE(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
    EXPECT_TRUE(order.empty());
    background.drain();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));

    bool nested = false;
    // A sync call made from inside a sync block runs its block inline instead of waiting on the
    // queue it already holds.
    queue.sync([&] { queue.sync([&] { nested = true; }); }); // nesting does not deadlock
    EXPECT_TRUE(nested);
}

// Synchronous work waits for queued work in progress: the two never overlap.
TEST(FileOperationQueue, SyncWaitsForRunningWork)
{
    // ThreadWorkQueue runs blocks on a real worker thread, so the async block can genuinely
    // overlap a sync call made from another thread.
    platform::ThreadWorkQueue background;
    TRLFileOperationQueue queue(background);
    std::atomic<bool> inside { false };
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    queue.async([&] {
        inside = true;
        started.set_value();
        released.wait();
        inside = false;
    });
    // Waiting for started guarantees the async block is running before the other thread calls
    // sync. That sync block therefore can only run after release, once inside is false again.
    started.get_future().wait();
    std::thread other([&] { queue.sync([&] { EXPECT_FALSE(inside.load()); }); });
    release.set_value();
    other.join();
    bool done = false;
    // A final sync confirms the queue still accepts work after the contended pair has finished.
    queue.sync([&] { done = true; });
    EXPECT_TRUE(done);
}
