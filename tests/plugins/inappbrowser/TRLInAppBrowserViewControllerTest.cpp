// SPDX-License-Identifier: MIT
// The browser window's views: creation frames, the toolbar and label
// sequences, the close button, the layout with the toolbar at the top.
#include "plugins/inappbrowser/TRLInAppBrowserViewController.h"

#include "TRLRuntime.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

using platform::makeRect;
using platform::Rect;

// Builds windows with fixed engine and host agent texts and options parsed from text, on a fresh
// test platform and runtime per test.
struct WindowTest : ::testing::Test {
    std::shared_ptr<TRLInAppBrowserViewController> make(const std::string& options)
    {
        return TRLInAppBrowserViewController::create(
            runtime, "engine agent", "host agent", TRLInAppBrowserOptions::parseOptions(options));
    }
    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
};

TEST_F(WindowTest, CreationFrames)
{
    // The screen is 320 x 480.
    struct Case {
        const char* options;
        Rect web, toolbar, label;
    };
    // On a 320 x 480 screen, the 44-point toolbar at the bottom starts at 436, and the 21-point
    // label sits above it at 415. That leaves the web view 480 - 44 - 21 = 415 tall. location=no
    // gives the web view the label's 21 points (436). With the toolbar on top, the label moves to
    // 480 - 21 = 459, but the web view's frame is unchanged.
    const Case cases[] = {
        { "", makeRect(0, 0, 320, 415), makeRect(0, 436, 320, 44), makeRect(5, 415, 315, 21) },
        { "location=no", makeRect(0, 0, 320, 436), makeRect(0, 436, 320, 44), makeRect(5, 415, 315, 21) },
        { "toolbarposition=top", makeRect(0, 0, 320, 415), makeRect(0, 0, 320, 44), makeRect(5, 459, 315, 21) },
    };
    for (const auto& c : cases) {
        auto window = make(c.options);
        EXPECT_EQ(window->webView()->frame(), c.web) << c.options;
        EXPECT_EQ(window->toolbar()->frame(), c.toolbar) << c.options;
        EXPECT_EQ(window->addressLabel()->frame(), c.label) << c.options;
        EXPECT_EQ(window->spinner()->frame(), platform::makeRect(454, 231, 20, 20));
        EXPECT_FALSE(window->spinner()->isAnimating());
        EXPECT_EQ(window->addressLabel()->text(), "Loading...");
        // Web view at the back, then toolbar, label and spinner.
        const auto& subviews = window->view()->subviews();
        ASSERT_EQ(subviews.size(), 4u);
        EXPECT_EQ(subviews[0], window->webView());
        EXPECT_EQ(subviews[1], window->toolbar());
        EXPECT_EQ(subviews[2], window->addressLabel());
        EXPECT_EQ(subviews[3], window->spinner());
        // Done, flexible space, back, 20 points, forward.
        const auto& items = window->toolbar()->items();
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0]->kind(), platform::BarButtonItem::Kind::Done);
        EXPECT_EQ(items[1]->kind(), platform::BarButtonItem::Kind::FlexibleSpace);
        // The back and forward items are titled with the triangle characters U+25C4 and U+25BA.
        EXPECT_EQ(items[2]->title(), "\u25C4");
        EXPECT_EQ(items[3]->width(), 20);
        EXPECT_EQ(items[4]->title(), "\u25BA");
    }
}

TEST_F(WindowTest, ALandscapeScreenGivesALandscapeWindow)
{
    // A desktop window wider than tall is a landscape screen of its size.
    env.application.mainScreen().setInterfaceSize(800, 500);
    auto window = make("");
    EXPECT_EQ(window->view()->frame(), makeRect(0, 0, 800, 500));
    EXPECT_EQ(window->webView()->frame(), makeRect(0, 0, 800, 435));
    EXPECT_EQ(window->toolbar()->frame(), makeRect(0, 456, 800, 44));
}

TEST_F(WindowTest, ToolbarAndLabelSequences)
{
    struct Step {
        enum { Label, Toolbar } which;
        bool show;
        Rect web; // the web view's frame after the step
        double labelY; // the label's top after the step
        bool logged; // the frame line was logged
    };
    // Starting from location and toolbar shown, at the bottom.
    const Step steps[] = {
        { Step::Label, true, makeRect(0, 0, 320, 415), 415, false }, // already shown: nothing
        { Step::Label, false, makeRect(0, 0, 320, 436), 415, true },
        { Step::Toolbar, false, makeRect(0, 0, 320, 480), 415, true },
        { Step::Toolbar, false, makeRect(0, 0, 320, 480), 415, false },
        { Step::Toolbar, true, makeRect(0, 0, 320, 436), 415, true },
        { Step::Label, true, makeRect(0, 0, 320, 415), 415, true },
        { Step::Toolbar, false, makeRect(0, 0, 320, 459), 459, true },
        { Step::Toolbar, true, makeRect(0, 0, 320, 415), 415, true },
    };
    auto window = make("");
    const Rect toolbar = window->toolbar()->frame();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        env.log.clear();
        if (s.which == Step::Label)
            window->showLocationBar(s.show);
        else
            window->showToolBar(s.show, "bottom");
        EXPECT_EQ(window->webView()->frame(), s.web) << "step " << i;
        EXPECT_EQ(window->addressLabel()->frame().y(), s.labelY) << "step " << i;
        EXPECT_EQ(env.log.containsSubstring("Setting the WebView's frame to"), s.logged) << "step " << i;
        // Hiding and showing only change visibility, so the toolbar's frame stays the same in
        // every step.
        EXPECT_EQ(window->toolbar()->frame(), toolbar) << "the toolbar never moves";
    }
    EXPECT_TRUE(env.log.contains("Setting the WebView's frame to {{0, 0}, {320, 415}}"));
}

TEST_F(WindowTest, ToolbarAtTheTop)
{
    auto window = make("toolbarposition=top,location=no");
    window->showLocationBar(false);
    window->showToolBar(false, "top");
    // After hiding and showing the top toolbar, with the label hidden, the web view starts below
    // the toolbar at 44 and is 480 - 44 = 436 tall.
    window->showToolBar(true, "top");
    EXPECT_EQ(window->webView()->frame(), makeRect(0, 44, 320, 436));
    // On screen: the toolbar below the status bar, the web view at 44.
    window->viewWillAppear(true);
    EXPECT_EQ(window->toolbar()->frame().y(), 20);
    EXPECT_EQ(window->webView()->frame().y(), 44);
    EXPECT_EQ(env.application.statusBar().applicationStyle(), 0);
}

TEST_F(WindowTest, TitledCloseButtonReplacesTheDoneItem)
{
    auto window = make("");
    window->setCloseButtonTitle("Fertig");
    const auto& items = window->toolbar()->items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], window->closeButton());
    EXPECT_EQ(items[0]->kind(), platform::BarButtonItem::Kind::Bordered);
    EXPECT_EQ(items[0]->title(), "Fertig");
    // The tint colour is the components 60, 136 and 230 out of 255, at full opacity.
    EXPECT_EQ(items[0]->tintColor(), (platform::Color { 60 / 255.0, 136 / 255.0, 230 / 255.0, 1 }));
    EXPECT_TRUE(items[0]->isEnabled());
    // Its tap closes the window.
    EXPECT_TRUE(items[0]->tap());
    EXPECT_TRUE(window->isClosed());
}

TEST_F(WindowTest, ANavigationAfterCloseIsRefused)
{
    auto window = make("");
    window->close();
    platform::UrlRequest request(*platform::Url::parse("http://example.org/"));
    // A closed window refuses any new navigation of its web view.
    EXPECT_FALSE(
        window->shouldStartLoadWithRequest(*window->webView(), request, platform::NavigationType::LinkClicked));
}

} // namespace
} // namespace trellis
