// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <chrono>
#include <gdk/gdk.h>
#include <glib.h>
#include <string>
#include <thread>

namespace platform::test {
namespace {

TEST(GLibMainLoop, RunsPostedTasksInOrderFromAnyThreadAndDelayedOnesWhenDue)
{
    GLibMainLoop loop;
    EXPECT_TRUE(loop.isMainThread());
    std::vector<int> order;
    bool otherThreadIsMain = true;
    loop.postAfter(0.3, [&] { order.push_back(100); });
    loop.postAfter(0.2, [&] { order.push_back(50); });
    loop.postAfter(0.2, [&] { order.push_back(51); });
    std::thread poster([&] {
        otherThreadIsMain = loop.isMainThread();
        for (int i = 0; i < 1000; ++i)
            loop.post([&order, i] { order.push_back(i); });
    });
    poster.join();
    // A task posted by a task runs after the ones already waiting.
    loop.post([&] { loop.post([&] { order.push_back(1000); }); });
    loop.postAfter(0.4, [&] { loop.quit(); });
    loop.run();

    EXPECT_FALSE(otherThreadIsMain);
    ASSERT_EQ(order.size(), 1004u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(std::vector<int>(order.begin() + 1000, order.end()), (std::vector<int> { 1000, 50, 51, 100 }));
}

// On a busy machine several delayed tasks fall due before the loop turns
// again: they still run earliest first (GLib alone would fire their timeouts
// in the order they were made).
TEST(GLibMainLoop, DelayedTasksThatFallDueTogetherRunEarliestFirst)
{
    GLibMainLoop loop;
    std::vector<int> order;
    loop.postAfter(0.3, [&] { order.push_back(300); });
    loop.postAfter(0.2, [&] { order.push_back(200); });
    loop.postAfter(0.2, [&] { order.push_back(201); });
    loop.postAfter(0.25, [&] { order.push_back(250); });
    // The main thread is held past every delay.
    loop.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    loop.postAfter(0.5, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(order, (std::vector<int> { 200, 201, 250, 300 }));
}

TEST(GLibMainLoop, NestedIterationContinuesTheOneFifoInOrder)
{
    GLibMainLoop loop;
    std::string order;
    loop.post([&] {
        order += 'A';
        loop.post([&] { order += 'C'; });
        // A nested loop, as a synchronous evaluation or snapshot runs one.
        for (int i = 0; i < 100 && order.size() < 3; ++i)
            g_main_context_iteration(nullptr, FALSE);
        order += 'a';
    });
    loop.post([&] { order += 'B'; });
    loop.post([&] { order += 'D'; });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 5; }));
    // C was posted after B and D: it runs after them, inside A's nested loop.
    EXPECT_EQ(order, "ABDCa");
}

TEST(GLibMainLoop, ATaskPostedToAnIdleLoopRunsAheadOfTheRedrawAndWorkLeftRunsBelowIt)
{
    GLibMainLoop loop;
    std::string order;
    // Stands for the toolkit's redraw, ready before the tasks are posted.
    g_idle_add_full(
        GDK_PRIORITY_REDRAW,
        [](gpointer data) -> gboolean {
            *static_cast<std::string*>(data) += 'R';
            return G_SOURCE_REMOVE;
        },
        &order, nullptr);
    loop.post([&] {
        order += 'A';
        loop.post([&] { order += 'B'; });
    });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, "ARB");
}

TEST(GLibMainLoop, DropsTasksStillPendingWhenDestroyed)
{
    bool ran = false;
    {
        GLibMainLoop loop;
        loop.post([&] { ran = true; });
        loop.postAfter(0.01, [&] { ran = true; });
    }
    GLibMainLoop later;
    bool quit = false;
    later.postAfter(0.05, [&] { quit = true; });
    ASSERT_TRUE(spinUntil([&] { return quit; }));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace platform::test
