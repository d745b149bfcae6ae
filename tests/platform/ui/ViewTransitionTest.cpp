// SPDX-License-Identifier: MIT
#include "platform/ui/ViewTransition.h"

#include "platform/foundation/Clock.h"
#include "platform/loop/ManualMainLoop.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace platform;

namespace {

// FakeClock gives the manual loop its time. The tree is host, then image, then spinner.
// completions records each completion's finished flag in the order it arrives.
struct TransitionFixture : ::testing::Test {
    FakeClock clock;
    ManualMainLoop loop { clock };
    std::shared_ptr<View> host = View::create(makeRect(0, 0, 100, 100));
    std::shared_ptr<View> image = View::create(makeRect(0, 0, 10, 10));
    std::shared_ptr<View> spinner = View::create(makeRect(0, 0, 10, 10));
    std::vector<bool> completions;

    TransitionFixture()
    {
        host->addSubview(image);
        image->addSubview(spinner);
    }

    // Runs a transition on host whose changes set image and spinner to alpha 0. Each completion
    // appends its flag.
    std::shared_ptr<ViewTransition> fadeOut(double duration)
    {
        return ViewTransition::run(
            loop, clock, host, duration,
            [this] {
                image->setAlpha(0);
                spinner->setAlpha(0);
            },
            [this](bool finished) { completions.push_back(finished); });
    }

    // Moves fake time forward and then runs the pending loop work, so the values for the new time
    // are applied.
    void advance(double seconds)
    {
        clock.advance(seconds);
        loop.runUntilIdle();
    }
};

} // namespace

TEST_F(TransitionFixture, FadesGraduallyAndCompletesFinishedAfterTheDuration)
{
    fadeOut(0.5);
    // The views start from where they were.
    EXPECT_EQ(image->alpha(), 1);
    loop.runUntilIdle();
    advance(0.25);
    // A quarter second into a half-second fade is halfway, which puts alpha at 0.5.
    EXPECT_NEAR(image->alpha(), 0.5, 1e-9);
    EXPECT_NEAR(spinner->alpha(), 0.5, 1e-9);
    EXPECT_TRUE(completions.empty());
    advance(0.25);
    EXPECT_EQ(image->alpha(), 0);
    EXPECT_EQ(spinner->alpha(), 0);
    EXPECT_EQ(completions, std::vector<bool> { true });
    EXPECT_EQ(host->alpha(), 1); // untouched views keep their value
}

TEST_F(TransitionFixture, NoDurationAppliesAtOnceAndCompletesOnALaterTurn)
{
    // A duration of zero, a negative one or NaN all count as no duration. duration() reports 0,
    // the values apply inside run, and completion waits for the loop.
    for (double duration : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        image->setAlpha(1);
        spinner->setAlpha(1);
        completions.clear();
        auto transition = fadeOut(duration);
        EXPECT_EQ(image->alpha(), 0);
        EXPECT_EQ(transition->duration(), 0);
        EXPECT_TRUE(completions.empty()) << "never inside run";
        loop.runUntilIdle();
        EXPECT_EQ(completions, std::vector<bool> { true });
    }
}

TEST_F(TransitionFixture, CutShortCompletesUnfinishedWithTheFinalValues)
{
    // cancel()
    auto transition = fadeOut(1);
    advance(0.5);
    // Cancelling jumps to the final values and stops the transition. The completion (false) is
    // delivered on the next loop turn and only once.
    transition->cancel();
    EXPECT_EQ(image->alpha(), 0);
    EXPECT_FALSE(transition->isRunning());
    EXPECT_TRUE(completions.empty());
    loop.runUntilIdle();
    transition->cancel(); // ended already: nothing more
    advance(1);
    EXPECT_EQ(completions, std::vector<bool> { false });

    // A new transition on the same view cuts the running one short.
    completions.clear();
    image->setAlpha(1);
    // A second transition on the same host cuts the first short. The first completes false and the
    // second true, and the second's value 0.5 is what remains.
    fadeOut(1);
    ViewTransition::run(
        loop, clock, host, 1, [this] { image->setAlpha(0.5); },
        [this](bool finished) { completions.push_back(finished); });
    advance(1);
    EXPECT_EQ(completions, (std::vector<bool> { false, true }));
    EXPECT_EQ(image->alpha(), 0.5);

    // The view went away.
    completions.clear();
    fadeOut(1);
    // This drops the fixture's only pointer to host. On the next turn the transition completes
    // unfinished.
    host.reset();
    advance(0.1);
    EXPECT_EQ(completions, std::vector<bool> { false });
}
