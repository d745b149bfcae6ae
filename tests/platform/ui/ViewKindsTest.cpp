// SPDX-License-Identifier: MIT
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ActivityIndicatorView, StylesGiveTheirSizeAndKeepTheCentre)
{
    struct Case {
        ActivityIndicatorStyle style;
        Size size;
        Color color;
    };
    // Each style fixes the frame size and the colour; the Gray style is mid grey and fully opaque.
    for (const Case& c : std::initializer_list<Case> {
             { ActivityIndicatorStyle::WhiteLarge, { 37, 37 }, Color::white() },
             { ActivityIndicatorStyle::White, { 20, 20 }, Color::white() },
             { ActivityIndicatorStyle::Gray, { 20, 20 }, { 0.5, 0.5, 0.5, 1 } },
         }) {
        auto spinner = ActivityIndicatorView::create(c.style);
        EXPECT_EQ(spinner->frame().size, c.size);
        EXPECT_EQ(ActivityIndicatorView::colorForStyle(c.style), c.color);
    }
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    // A 20×20 frame centred on (160, 240) starts at (150, 230).
    spinner->setCenter({ 160, 240 });
    EXPECT_EQ(spinner->frame(), makeRect(150, 230, 20, 20));
    // Changing the style resizes the frame to 37×37 about the same centre.
    spinner->setStyle(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner->center(), (Point { 160, 240 }));
    EXPECT_EQ(spinner->frame().size, (Size { 37, 37 }));

    // Nothing shows before animation starts. With hidesWhenStopped turned off, the spinner stays
    // shown after stopAnimating.
    EXPECT_FALSE(spinner->isShowingSpinner());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isShowingSpinner());
    spinner->stopAnimating();
    spinner->setHidesWhenStopped(false);
    EXPECT_TRUE(spinner->isShowingSpinner());
}

TEST(Button, TapRunsTheActionOnlyWhileEnabledAndTakingTouches)
{
    auto button = Button::create(makeRect(0, 0, 60, 44), "Done");
    int taps = 0;
    // sendAction returns whether an action ran. With no action set, it returns false.
    EXPECT_FALSE(button->sendAction()); // no action yet
    button->setAction([&] { ++taps; });
    EXPECT_TRUE(button->sendAction());
    button->setEnabled(false);
    // A disabled button, or one not taking touches, does not run its action, so taps stays at 1.
    EXPECT_FALSE(button->sendAction());
    button->setEnabled(true);
    button->setUserInteractionEnabled(false);
    EXPECT_FALSE(button->sendAction());
    EXPECT_EQ(taps, 1);

    // An action that drops the last reference to its button.
    auto held = Button::create();
    // The weak pointer watches the button's lifetime without keeping it alive.
    std::weak_ptr<Button> weak = held;
    // The action resets the only strong reference, so the button is destroyed while its own
    // sendAction runs. The test still expects true to come back.
    held->setAction([&] {
        held.reset();
        ++taps;
    });
    EXPECT_TRUE(held->sendAction());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(taps, 2);
}

TEST(View, FrameObserversHearFrameChangesOnly)
{
    auto host = View::create(makeRect(0, 0, 320, 480));
    auto label = Label::create(makeRect(0, 0, 100, 20), "Title");
    auto imageView = ImageView::create();
    host->addSubview(label);
    host->addSubview(imageView);
    int frames = 0;
    auto subscription = host->observeFrameChanges([&] { ++frames; });
    host->setAlpha(0.5);
    host->setUserInteractionEnabled(false);
    // Setting the frame to its current value sends no notification; neither do alpha or
    // interaction changes.
    host->setFrame(host->frame());
    EXPECT_EQ(frames, 0);
    host->setFrame(makeRect(0, 0, 480, 320));
    // The centre of a 480×320 frame at the origin is already (240, 160), so nothing changes and no
    // second notification is sent.
    host->setCenter({ 240, 160 }); // unchanged
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(host->isUserInteractionEnabled());
    EXPECT_FALSE(imageView->isOpaque());
    EXPECT_EQ(label->text(), "Title");

    // Above a sibling: right over it, or on top when it is the top or no subview.
    auto strip = View::create();
    // The order is label, then imageView. Inserting above label puts strip at index 1. Inserting
    // above the top view, or above nullptr, puts it on top. It moves rather than being duplicated,
    // so there are still 3 subviews.
    host->insertSubviewAbove(strip, label.get());
    EXPECT_EQ(host->subviews()[1], strip);
    host->insertSubviewAbove(strip, imageView.get());
    EXPECT_EQ(host->subviews().back(), strip);
    host->insertSubviewAbove(strip, nullptr);
    EXPECT_EQ(host->subviews().back(), strip);
    EXPECT_EQ(host->subviews().size(), 3u);
}
