// SPDX-License-Identifier: MIT
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;

TEST(Screen, OrientationTurnsTheInterfaceBoundsAndNotifies)
{
    Screen screen(makeRect(0, 0, 320, 568), 2);
    int changes = 0;
    auto subscription = screen.observeChanges([&] { ++changes; });
    EXPECT_EQ(screen.interfaceBounds(), makeRect(0, 0, 320, 568));

    screen.setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(screen.bounds(), makeRect(0, 0, 320, 568)); // upright coordinates stay
    EXPECT_EQ(screen.interfaceBounds(), makeRect(0, 0, 568, 320));
    EXPECT_EQ(changes, 1);

    // Unchanged or unknown orientations deliver nothing.
    for (int orientation : { 4, 0, 5, -1 })
        screen.setInterfaceOrientation(orientation);
    EXPECT_EQ(screen.interfaceOrientation(), InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(changes, 1);

    subscription.reset();
    screen.setInterfaceOrientation(InterfaceOrientationPortraitUpsideDown);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(screen.interfaceBounds(), makeRect(0, 0, 320, 568));
}

TEST(Screen, InterfaceSizeSetsTheBoundsAndTheOrientationByAspectInOneChange)
{
    Screen screen(makeRect(0, 0, 320, 480));
    int changes = 0;
    auto subscription = screen.observeChanges([&] { ++changes; });
    struct Case {
        double width, height;
        int orientation; // the orientation before the size
        int expectedOrientation;
        Rect expectedBounds; // upright
    } cases[] = {
        { 1024, 768, InterfaceOrientationPortrait, InterfaceOrientationLandscapeRight, makeRect(0, 0, 768, 1024) },
        { 500, 900, InterfaceOrientationLandscapeRight, InterfaceOrientationPortrait, makeRect(0, 0, 500, 900) },
        // An orientation that fits the aspect is kept.
        { 1000, 500, InterfaceOrientationLandscapeLeft, InterfaceOrientationLandscapeLeft, makeRect(0, 0, 500, 1000) },
        { 300, 600, InterfaceOrientationPortraitUpsideDown, InterfaceOrientationPortraitUpsideDown,
            makeRect(0, 0, 300, 600) },
        // A square is portrait; sizes below the first are taken.
        { 100, 100, InterfaceOrientationLandscapeLeft, InterfaceOrientationPortrait, makeRect(0, 0, 100, 100) },
    };
    for (const Case& c : cases) {
        screen.setInterfaceOrientation(c.orientation);
        changes = 0;
        screen.setInterfaceSize(c.width, c.height);
        EXPECT_EQ(screen.interfaceOrientation(), c.expectedOrientation) << c.width << "x" << c.height;
        EXPECT_EQ(screen.bounds(), c.expectedBounds) << c.width << "x" << c.height;
        EXPECT_EQ(screen.interfaceBounds(), makeRect(0, 0, c.width, c.height));
        EXPECT_EQ(changes, 1) << c.width << "x" << c.height;
    }
    // The same size again, or a size that is no size, changes nothing.
    changes = 0;
    screen.setInterfaceSize(100, 100);
    screen.setInterfaceSize(-1, 50);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(screen.interfaceBounds(), makeRect(0, 0, 100, 100));
}

TEST(StatusBar, FrameFollowsOrientationAndIsEmptyWhileHidden)
{
    FakeApplication application;
    auto& bar = application.statusBar();
    bar.setViewControllerBasedAppearance(false);
    EXPECT_EQ(bar.frame(), makeRect(0, 0, 320, 20));
    application.mainScreen().setInterfaceOrientation(InterfaceOrientationLandscapeRight);
    EXPECT_EQ(bar.frame(), makeRect(0, 0, 20, 480)); // upright screen coordinates: narrow and tall
    bar.setHidden(true);
    EXPECT_EQ(bar.frame(), Rect {});
}

TEST(StatusBar, GovernedByTheViewControllerOrByTheApplication)
{
    FakeApplication application;
    auto& bar = application.statusBar();
    StatusBar::Appearance answer { true, StatusBarStyleLightContent };
    bar.setAppearanceSource([&] { return answer; });
    std::vector<bool> hiddenEvents;
    auto hidden = bar.observeHidden([&](bool value) { hiddenEvents.push_back(value); });

    // Governed (the default): the source's answers show; the application's own
    // settings are kept but do not show.
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.style(), StatusBarStyleLightContent);
    bar.setHidden(false);
    bar.setStyle(StatusBarStyleBlackOpaque);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(bar.applicationHidden());
    EXPECT_EQ(bar.applicationStyle(), StatusBarStyleBlackOpaque);

    answer = { false, StatusBarStyleDefault };
    EXPECT_TRUE(bar.isHidden()); // asked again only on request
    bar.setNeedsAppearanceUpdate();
    EXPECT_FALSE(bar.isHidden());

    // The application's own settings.
    bar.setViewControllerBasedAppearance(false);
    EXPECT_EQ(bar.style(), StatusBarStyleBlackOpaque);
    bar.setHidden(true);
    bar.setHidden(true);
    EXPECT_EQ(hiddenEvents, (std::vector<bool> { false, true }));
}

TEST(StatusBar, TapsReachTheLiveObservers)
{
    FakeApplication application;
    int taps = 0;
    auto first = application.statusBar().observeTaps([&] { ++taps; });
    Subscription second;
    // An observer that drops another during the same tap: the dropped one is not called.
    second = application.statusBar().observeTaps([&] { ++taps; });
    auto dropper = application.statusBar().observeTaps([&] { first.reset(); });
    application.statusBar().tap();
    EXPECT_EQ(taps, 2);
    application.statusBar().tap();
    EXPECT_EQ(taps, 3);
}
