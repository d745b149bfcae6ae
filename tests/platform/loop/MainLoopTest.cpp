// SPDX-License-Identifier: MIT
#include "platform/foundation/Clock.h"
#include "platform/loop/ManualMainLoop.h"
#include "platform/loop/ManualWorkQueue.h"
#include "platform/loop/ThreadMainLoop.h"
#include "platform/loop/ThreadWorkQueue.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The loop is driven by a FakeClock, so tasks run only when the test turns the loop, and time
// passes only through clock.advance.
struct ManualLoop : ::testing::Test {
    FakeClock clock;
    ManualMainLoop loop { clock };
    std::vector<std::string> order;

    // Returns a task that appends name to order, so each test can compare run orders.
    Task record(std::string name)
    {
        return [this, name] { order.push_back(name); };
    }
};

} // namespace

TEST_F(ManualLoop, RunsNothingUntilTurnedThenFifo)
{
    loop.post(record("a"));
    loop.post(record("b"));
    loop.post(record("c"));
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.pendingCount(), 3u);
    // runUntilIdle returns how many tasks it ran, here 3 in post order. runOne then returns false
    // because the queue is empty.
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(loop.runOne());
}

TEST_F(ManualLoop, TasksPostedByTasksRunAfterThoseAlreadyQueued)
{
    loop.post([this] {
        order.push_back("a");
        // a-child is queued behind b, which was already waiting, so the order is a, b, a-child.
        loop.post(record("a-child"));
    });
    loop.post(record("b"));
    EXPECT_TRUE(loop.runOne());
    EXPECT_EQ(order, (std::vector<std::string> { "a" }));
    // runUntilIdle also runs tasks queued while it runs: b and a-child make 2.
    EXPECT_EQ(loop.runUntilIdle(), 2u);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "a-child" }));
}

TEST_F(ManualLoop, DelayedTasksRunWhenTheClockReachesThemTiesInPostOrder)
{
    loop.postAfter(2.0, record("late"));
    loop.postAfter(1.0, record("tie-1"));
    loop.postAfter(1.0, record("tie-2"));
    loop.postAfter(0.0, record("zero"));
    loop.post(record("now"));
    EXPECT_EQ(loop.delayedCount(), 3u);

    loop.runUntilIdle();
    // The zero-delay task runs in this first turn, after "now" even though "now" was posted after
    // it.
    EXPECT_EQ(order, (std::vector<std::string> { "now", "zero" }));

    clock.advance(0.999);
    // At 0.999 s nothing is due, so the turn runs 0 tasks. At exactly 1.0 both ties are due and
    // run in post order.
    EXPECT_EQ(loop.runUntilIdle(), 0u);

    clock.advance(0.001);
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string> { "now", "zero", "tie-1", "tie-2" }));

    // Advancing well past 2.0 runs "late" and empties both the delayed and the pending queues.
    clock.advance(5);
    loop.runUntilIdle();
    EXPECT_EQ(order.back(), "late");
    EXPECT_EQ(loop.delayedCount(), 0u);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(ManualLoop, DelayedTasksDueTogetherRunInDueOrder)
{
    loop.postAfter(3.0, record("three"));
    loop.postAfter(1.0, record("one"));
    loop.postAfter(2.0, record("two"));
    // When several delays have passed at once, the tasks run by due time (1, 2, 3), not in post
    // order.
    clock.advance(10);
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string> { "one", "two", "three" }));
}

TEST_F(ManualLoop, ADelayIsCountedFromThePostNotFromTheTurn)
{
    clock.advance(1);
    // Posted at time 1 with a delay of 1, the task is due at 2. At 1.5 nothing runs, and at 2.0 it
    // does.
    loop.postAfter(1.0, record("x"));
    clock.advance(0.5);
    loop.runUntilIdle();
    EXPECT_TRUE(order.empty());
    clock.advance(0.5);
    loop.runUntilIdle();
    EXPECT_EQ(order.size(), 1u);
}

TEST_F(ManualLoop, IsMainThreadOnlyOnTheCreatingThread)
{
    EXPECT_TRUE(loop.isMainThread());
    ManualWorkQueue queue;
    std::atomic<int> answer { -1 };
    // The test expects isMainThread to be false inside the task, so drain runs the task off the
    // thread that created the loop.
    queue.submit([&] { answer = loop.isMainThread() ? 1 : 0; });
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(answer.load(), 0);
}

TEST_F(ManualLoop, PostFromAnotherThreadRunsOnTheMainThread)
{
    ManualWorkQueue queue;
    bool ranOnMain = false;
    // post is called from the queue's task, and the posted task runs in runUntilIdle on the loop's
    // thread, where isMainThread is true.
    queue.submit([&] { loop.post([&] { ranOnMain = loop.isMainThread(); }); });
    queue.drain();
    loop.runUntilIdle();
    EXPECT_TRUE(ranOnMain);
}

TEST(ManualWorkQueue, DrainRunsInOrderIncludingTasksSubmittedMeanwhile)
{
    ManualWorkQueue queue;
    std::vector<int> order;
    queue.submit([&] {
        order.push_back(1);
        // A task submitted during drain runs in that same drain, after those already queued. The
        // run order is 1, 2, 3, and drain returns 3.
        queue.submit([&] { order.push_back(3); });
    });
    queue.submit([&] { order.push_back(2); });
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(ThreadMainLoop, RunsPostsFromOtherThreadsAndQuits)
{
    SystemClock clock;
    ThreadMainLoop loop(clock);
    std::vector<int> order;
    // Two worker threads post into the loop, and run blocks until the second posted task calls
    // quit.
    ThreadWorkQueue workers(2);
    workers.submit([&] {
        loop.post([&] { order.push_back(1); });
        loop.post([&] {
            order.push_back(2);
            EXPECT_TRUE(loop.isMainThread());
            loop.quit();
        });
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(ThreadMainLoop, RunUntilIdleWaitsForDelayedTasks)
{
    SystemClock clock;
    ThreadMainLoop loop(clock);
    std::vector<int> order;
    loop.postAfter(0.01, [&] { order.push_back(2); });
    loop.post([&] { order.push_back(1); });
    // run(true) returns once nothing is pending, the task delayed by 10 ms included, and that task
    // runs after the immediate one.
    loop.run(true);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST(ThreadWorkQueue, RunsOffTheCallingThreadAndFinishesQueuedTasksOnDestruction)
{
    std::atomic<int> done { 0 };
    auto caller = std::this_thread::get_id();
    std::atomic<bool> offThread { true };
    {
        // Three threads share 50 tasks. Leaving the block destroys the queue, which must finish
        // all of them first, so done is 50 right after.
        ThreadWorkQueue queue(3);
        for (int i = 0; i < 50; ++i) {
            queue.submit([&] {
                // No task may run on the thread that submitted it.
                if (std::this_thread::get_id() == caller)
                    offThread = false;
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 50);
    EXPECT_TRUE(offThread.load());
}
