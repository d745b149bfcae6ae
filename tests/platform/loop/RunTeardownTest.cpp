// SPDX-License-Identifier: MIT
// What a run's owner relies on when it ends: a closed main loop drops its
// tasks, and the background queue can be waited for and stopped.
#include "platform/loop/ClosableMainLoop.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/loop/ThreadWorkQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

using namespace platform;

namespace {

// Counts how many copies of it were destroyed (a task's captures).
struct Tracked {
    explicit Tracked(std::shared_ptr<int> destroyed)
        : destroyed(std::move(destroyed))
    {
    }
    Tracked(const Tracked&) = default;
    ~Tracked() { ++*destroyed; }
    std::shared_ptr<int> destroyed;
};

TEST(ClosableMainLoop, KeepsOrderWhileOpenAndDropsEverythingOnceClosed)
{
    FakeClock clock;
    ManualMainLoop inner(clock);
    ClosableMainLoop loop(inner);
    std::string order;
    loop.post([&] { order += 'A'; });
    loop.postAfter(1, [&] { order += 'D'; });
    loop.post([&] {
        order += 'B';
        loop.post([&] { order += 'C'; });
    });
    inner.runUntilIdle();
    EXPECT_EQ(order, "ABC");

    // Waiting tasks are destroyed by close itself, not later by the inner loop.
    auto destroyed = std::make_shared<int>(0);
    loop.post([&order, t = Tracked(destroyed)] { order += 'X'; });
    const int before = *destroyed;
    loop.close();
    EXPECT_GT(*destroyed, before);
    EXPECT_TRUE(loop.isClosed());

    loop.post([&] { order += 'Y'; });
    loop.postAfter(0, [&] { order += 'Z'; });
    clock.advance(2);
    inner.runUntilIdle();
    EXPECT_EQ(order, "ABC") << "nothing runs once the loop is closed, the delayed task included";
}

TEST(ThreadWorkQueue, WaitsForRunningAndChainedWorkThenDropsWorkAfterStop)
{
    ThreadWorkQueue queue(2);
    std::atomic<int> done { 0 };
    std::atomic<bool> release { false };
    queue.submit([&] {
        while (!release)
            std::this_thread::yield();
        // Work queued by work still counts.
        queue.submit([&] { ++done; });
        ++done;
    });
    EXPECT_FALSE(queue.waitUntilIdle(0.05));
    release = true;
    EXPECT_TRUE(queue.waitUntilIdle(30));
    EXPECT_EQ(done, 2);

    queue.stop();
    auto destroyed = std::make_shared<int>(0);
    queue.submit([&, t = Tracked(destroyed)] { ++done; });
    EXPECT_GT(*destroyed, 0);
    EXPECT_TRUE(queue.waitUntilIdle(0));
    EXPECT_EQ(done, 2);
}

} // namespace
