// SPDX-License-Identifier: MIT
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace platform;

// Observers for "N" run in the order they were registered, and the one for "Other" is skipped. The
// posted std::string reaches the handler inside n.object, which std::any_cast reads back, and
// n.sender is the pointer given to post.
TEST(NotificationCenter, CallsMatchingObserversInRegistrationOrderWithTheObject)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    int sender = 0;
    auto first = center.observe("N", nullptr, [&](const Notification& n) {
        calls.push_back("first:" + std::any_cast<std::string>(n.object));
        EXPECT_EQ(n.sender, &sender);
        EXPECT_EQ(n.name, "N");
    });
    auto other = center.observe("Other", nullptr, [&](const Notification&) { calls.push_back("other"); });
    auto second = center.observe("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    // Two of the three observers match "N", so calls ends as first:payload then second, and
    // "other" is never pushed.
    center.post("N", &sender, std::string("payload"));
    EXPECT_EQ(calls, (std::vector<std::string> { "first:payload", "second" }));
}

TEST(NotificationCenter, SenderFilter)
{
    NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> calls;
    // A non-null sender limits onlyA to posts from &a, while nullptr as the sender matches posts
    // from any sender, null included.
    auto onlyA = center.observe("N", &a, [&](const Notification&) { calls.push_back("onlyA"); });
    auto any = center.observe("N", nullptr, [&](const Notification&) { calls.push_back("any"); });
    center.post("N", &b);
    center.post("N", nullptr);
    center.post("N", &a);
    // Traced: the post from &b calls only any, the post with nullptr calls only any, and the post
    // from &a calls onlyA then any, in registration order.
    EXPECT_EQ(calls, (std::vector<std::string> { "any", "any", "onlyA", "any" }));
}

TEST(NotificationCenter, ObservationUnregistersWhenDestroyedResetOrMovedOver)
{
    NotificationCenter center;
    int count = 0;
    {
        // Leaving this block destroys the observation, so the post after the block finds no
        // observer and count stays 1.
        auto observation = center.observe("N", nullptr, [&](const Notification&) { ++count; });
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(count, 1);

    auto observation = center.observe("N", nullptr, [&](const Notification&) { ++count; });
    NotificationCenter::Observation moved = std::move(observation);
    // A moved-from observation converts to false, and the moved-to one keeps the registration, so
    // the next post still reaches it.
    EXPECT_FALSE(observation);
    EXPECT_TRUE(moved);
    center.post("N");
    EXPECT_EQ(count, 2);
    // Assigning a new observation unregisters the one it replaces, so count goes from 2 to 12, not
    // 13.
    moved = center.observe("N", nullptr, [&](const Notification&) { count += 10; });
    center.post("N");
    EXPECT_EQ(count, 12); // the replaced observation is gone
    // reset unregisters too, so the following post leaves count at 12.
    moved.reset();
    center.post("N");
    EXPECT_EQ(count, 12);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAfterwards)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before first so that first's handler, which captures by reference, sees the
    // observation assigned to it later.
    NotificationCenter::Observation second;
    auto first = center.observe("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        second.reset();
    });
    second = center.observe("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    // first resets second while the post is running, and second must then not be called, even
    // though it was registered when the post began.
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string> { "first" }));
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndAddOthersDuringAPost)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    std::optional<NotificationCenter::Observation> self;
    NotificationCenter::Observation added;
    self = center.observe("N", nullptr, [&](const Notification&) {
        calls.push_back("self");
        // The handler destroys its own observation while it runs, and the post must carry on
        // without fault.
        self.reset(); // destroys the running handler's observation
        added = center.observe("N", nullptr, [&](const Notification&) { calls.push_back("added"); });
    });
    center.post("N");
    // An observer registered during a post is not called by that post, only by the next one.
    EXPECT_EQ(calls, (std::vector<std::string> { "self" })); // added during the post: not called by it
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string> { "self", "added" }));
}

TEST(NotificationCenter, ObservationsMayOutliveTheCenter)
{
    auto center = std::make_unique<NotificationCenter>();
    auto observation = center->observe("N", nullptr, [](const Notification&) {});
    // The center is destroyed first, and the later reset of the observation must still work and
    // leave it false.
    center.reset();
    observation.reset();
    EXPECT_FALSE(observation);
}

TEST(NotificationCenter, NestedPostsReachObservers)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    auto outer = center.observe("A", nullptr, [&](const Notification&) {
        calls.push_back("A");
        // A post made from inside a handler is delivered at once, so "B" follows "A" within the
        // outer post.
        center.post("B");
    });
    auto inner = center.observe("B", nullptr, [&](const Notification&) { calls.push_back("B"); });
    center.post("A");
    EXPECT_EQ(calls, (std::vector<std::string> { "A", "B" }));
}
