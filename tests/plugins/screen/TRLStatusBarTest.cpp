// SPDX-License-Identifier: MIT
#include "plugins/screen/TRLStatusBar.h"

#include "ScreenHost.h"
#include "platform/scripted/ScriptedWebView.h"

#include <gtest/gtest.h>

using namespace trellis;
using namespace trellis::test;
using platform::makeRect;

namespace {

// With the flag true the StatusBar plugin is created at startup, so the preferences and frames
// below are already applied when start returns.
const std::string kStatusBarOnload = feature("StatusBar", "TRLStatusBar", true);
// This Info.plist entry turns off view-controller-based status bar appearance, which the tests
// call the application governing its own bar.
const std::string kApplicationGoverns = "<key>UIViewControllerBasedStatusBarAppearance</key><false/>";

// Converts 0–255 channels to the 0–1 fractions platform::Color holds, fully opaque; e.g. 127
// becomes about 0.498.
platform::Color rgb255(int red, int green, int blue)
{
    return { red / 255.0, green / 255.0, blue / 255.0, 1 };
}

// True only when the strip is the subview right after the web view. It is false when the web view
// is last or absent, or when the strip is anywhere else.
bool isAboveWebView(ScreenHost& app, const std::shared_ptr<platform::View>& strip)
{
    const auto& subviews = app.host->view()->subviews();
    for (std::size_t i = 0; i + 1 < subviews.size(); ++i) {
        if (subviews[i] == app.webView())
            return subviews[i + 1] == strip;
    }
    return false;
}

} // namespace

TEST(StatusBarColors, HexTextAndNames)
{
    struct HexCase {
        const char* text;
        platform::Color color;
    };
    // Parsing skips the first character and reads hex digits up to the first non-digit, keeping
    // the low 24 bits. "FF0000" reads as 0xF0000, whose red byte is 15. "#12345678" keeps
    // 0x345678. "#123456789ABC" overflows to 0xFFFFFFFF and so white. "#12G456" stops at G and
    // gives blue 0x12.
    for (const HexCase& c : std::initializer_list<HexCase> {
             { "#FF0000", rgb255(255, 0, 0) },
             { "#00ff7f", rgb255(0, 255, 127) },
             { "FF0000", rgb255(15, 0, 0) }, // the first character is skipped whatever it is
             { "#12345678", rgb255(0x34, 0x56, 0x78) }, // the low 24 bits
             { "#123456789ABC", rgb255(255, 255, 255) }, // past 32 bits: saturates
             { "#12G456", rgb255(0, 0, 0x12) }, // up to the first other character
             { "#", rgb255(0, 0, 0) },
             { "", rgb255(0, 0, 0) }, // reads like "#"
             { "#xyz", rgb255(0, 0, 0) },
         }) {
        EXPECT_EQ(TRLStatusBar::colorFromHexString(c.text), c.color) << c.text;
    }
    // Only exact names from a fixed list map to colours, e.g. "lightGray" is 2/3 grey. Other
    // casings, suffixed names, empty text and method-like strings all give no colour.
    EXPECT_EQ(TRLStatusBar::colorNamed("red"), rgb255(255, 0, 0));
    EXPECT_EQ(TRLStatusBar::colorNamed("lightGray"), (platform::Color { 2.0 / 3, 2.0 / 3, 2.0 / 3, 1 }));
    EXPECT_EQ(TRLStatusBar::colorNamed("clear"), platform::Color::clear());
    for (const char* unknown :
        { "Red", "lightgray", "redColor", "", "class", "alloc", "colorWithRed:green:blue:alpha:" })
        EXPECT_FALSE(TRLStatusBar::colorNamed(unknown)) << unknown;
}

TEST(StatusBarFrames, InvertOnlyNarrowFramesInLandscape)
{
    // A frame taller than it is wide in orientation 3 or 4 is swapped and moved to the origin:
    // (300,0,20,480) becomes (0,0,480,20).
    EXPECT_EQ(TRLStatusBar::invertFrameIfNeeded(makeRect(300, 0, 20, 480), 3), makeRect(0, 0, 480, 20));
    EXPECT_EQ(TRLStatusBar::invertFrameIfNeeded(makeRect(0, 0, 20, 480), 4), makeRect(0, 0, 480, 20));
    // Already wide, or in portrait orientation 1: left unchanged.
    EXPECT_EQ(TRLStatusBar::invertFrameIfNeeded(makeRect(0, 0, 480, 20), 3), makeRect(0, 0, 480, 20));
    EXPECT_EQ(TRLStatusBar::invertFrameIfNeeded(makeRect(0, 0, 20, 480), 1), makeRect(0, 0, 20, 480));
}

TEST(StatusBar, OverlayAndFramesInPortraitAndLandscape)
{
    struct Case {
        int orientation;
        bool overlay;
        platform::Rect webView;
        platform::Rect strip; // empty: not shown
    };
    // Not overlaying takes a 20-point strip off the top: 480−20 gives a 460 high web view in
    // portrait, and 320−20 gives 300 in landscape orientation 4. Overlaying leaves the web view
    // filling the interface.
    for (const Case& c : std::initializer_list<Case> {
             { 1, true, makeRect(0, 0, 320, 480), {} },
             { 1, false, makeRect(0, 20, 320, 460), makeRect(0, 0, 320, 20) },
             { 3, true, makeRect(0, 0, 480, 320), {} },
             { 4, false, makeRect(0, 20, 480, 300), makeRect(0, 0, 480, 20) },
         }) {
        SCOPED_TRACE(std::to_string(c.orientation) + (c.overlay ? " overlay" : " below"));
        ScreenHost app(screenBundle(kStatusBarOnload + preference("StatusBarBackgroundColor", "#336699")));
        app.application().mainScreen().setInterfaceOrientation(c.orientation);
        app.start();
        auto bar = app.plugin<TRLStatusBar>("TRLStatusBar");
        ASSERT_TRUE(bar);
        // With no StatusBarOverlaysWebView preference the plugin starts overlaying.
        EXPECT_TRUE(bar->statusBarOverlaysWebView());
        app.call("StatusBar", "overlaysWebView", Value::array({ c.overlay }));
        EXPECT_EQ(app.webView()->frame(), c.webView);
        EXPECT_EQ(isAboveWebView(app, bar->statusBarBackgroundView()), !c.overlay);
        if (!c.overlay) {
            EXPECT_EQ(bar->statusBarBackgroundView()->frame(), c.strip);
            EXPECT_EQ(bar->statusBarBackgroundView()->backgroundColor(), rgb255(0x33, 0x66, 0x99));
            // The strip gets this fixed autoresizing mask whenever it is shown below the bar.
            EXPECT_EQ(bar->statusBarBackgroundView()->autoresizingMask(), 34u);
        }
        // Back to overlaying: the web view fills the interface, the strip goes.
        app.call("StatusBar", "overlaysWebView", Value::array({ "any text counts as true" }));
        // Any string argument is truthy, so the web view returns to the full interface bounds for
        // that orientation.
        EXPECT_EQ(app.webView()->frame(), app.application().mainScreen().interfaceBounds());
        EXPECT_FALSE(isAboveWebView(app, bar->statusBarBackgroundView()));
    }
}

TEST(StatusBar, PreferencesApplyAtCreation)
{
    // An empty background colour preference falls back to black, and "LightContent" selects host
    // style 1.
    ScreenHost app(screenBundle(kStatusBarOnload + preference("StatusBarOverlaysWebView", "false")
        + preference("StatusBarBackgroundColor", "") + preference("StatusBarStyle", "LightContent")));
    app.start();
    auto bar = app.plugin<TRLStatusBar>("TRLStatusBar");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->statusBarOverlaysWebView());
    EXPECT_EQ(app.webView()->frame(), makeRect(0, 20, 320, 460));
    EXPECT_EQ(bar->statusBarBackgroundView()->backgroundColor(), platform::Color::black());
    EXPECT_EQ(app.host->sb_statusBarStyle(), 1);
    EXPECT_EQ(app.application().statusBar().style(), platform::StatusBarStyleLightContent);
    // Starting without overlay writes ScrollsToTop as false on the web view.
    EXPECT_EQ(app.webView()->writtenProperties()[platform::WebViewProperty::ScrollsToTop], false);
}

TEST(StatusBar, StyleActionsAndHidingThroughTheHostOrTheApplication)
{
    // Both settings run the same actions. They differ in whether the host's answers or the
    // application's own status bar setting carry the state.
    for (bool governed : { true, false }) {
        SCOPED_TRACE(governed ? "view controller based" : "application's own bar");
        ScreenHost app(screenBundle(kStatusBarOnload, governed ? "" : kApplicationGoverns));
        app.start();
        auto& statusBar = app.application().statusBar();
        struct StyleCase {
            const char* action;
            int style;
        };
        // styleBlackTranslucent maps to the same value as styleLightContent. The host's preferred
        // style follows only when view-controller based and otherwise stays 0.
        for (const StyleCase& c : std::initializer_list<StyleCase> { { "styleLightContent", 1 }, { "styleDefault", 0 },
                 { "styleBlackTranslucent", 1 }, { "styleBlackOpaque", 2 } }) {
            app.call("StatusBar", c.action);
            EXPECT_EQ(statusBar.style(), c.style) << c.action;
            EXPECT_EQ(app.host->preferredStatusBarStyle(), governed ? c.style : 0);
        }
        app.call("StatusBar", "hide");
        EXPECT_TRUE(statusBar.isHidden());
        EXPECT_EQ(statusBar.applicationHidden(), !governed); // governed: the application's own setting is left alone
        EXPECT_EQ(app.host->prefersStatusBarHidden(), governed);
        // Hiding through either path leaves the host asking for a full-screen layout.
        EXPECT_TRUE(app.host->wantsFullScreenLayout());
        app.call("StatusBar", "show");
        EXPECT_FALSE(statusBar.isHidden());
        EXPECT_TRUE(app.page->callbacks().empty()); // no results
    }
}

// When not overlaying, hide gives the 20 points back to the web view and detaches the strip, and
// show restores both. Repeating either call changes nothing.
TEST(StatusBar, HideAndShowMoveTheWebViewWhenNotOverlaying)
{
    ScreenHost app(screenBundle(kStatusBarOnload + preference("StatusBarOverlaysWebView", "false")));
    app.start();
    auto bar = app.plugin<TRLStatusBar>("TRLStatusBar");
    auto strip = bar->statusBarBackgroundView();
    app.call("StatusBar", "hide");
    EXPECT_EQ(app.webView()->frame(), makeRect(0, 0, 320, 480));
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(strip->superview());
    app.call("StatusBar", "hide"); // hidden already: nothing
    EXPECT_EQ(app.webView()->frame(), makeRect(0, 0, 320, 480));
    app.call("StatusBar", "show");
    EXPECT_EQ(app.webView()->frame(), makeRect(0, 20, 320, 460));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_TRUE(isAboveWebView(app, strip));
    app.call("StatusBar", "show"); // shown already: nothing
    EXPECT_EQ(app.webView()->frame(), makeRect(0, 20, 320, 460));
}

TEST(StatusBar, ColorActions)
{
    ScreenHost app(screenBundle(kStatusBarOnload));
    app.start();
    auto bar = app.plugin<TRLStatusBar>("TRLStatusBar");
    // Overlaying is turned off first so the strip exists and its colour can be read.
    app.call("StatusBar", "overlaysWebView", Value::array({ false }));
    auto strip = [&] { return bar->statusBarBackgroundView()->backgroundColor(); };
    app.call("StatusBar", "backgroundColorByHexString", Value::array({ "#12345678" }));
    EXPECT_EQ(strip(), rgb255(52, 86, 120));
    // Hex text without a leading '#', "#FFF" and a plain name are all ignored, leaving the
    // previous colour. A non-text argument instead reads as "#000000".
    for (Value ignored : { Value("FF0000"), Value("#FFF"), Value("red") }) {
        app.call("StatusBar", "backgroundColorByHexString", Value::array({ ignored }));
        EXPECT_EQ(strip(), rgb255(52, 86, 120)) << ignored.dump();
    }
    app.call("StatusBar", "backgroundColorByHexString", Value::array({ 42 })); // not text: "#000000"
    EXPECT_EQ(strip(), platform::Color::black());
    app.call("StatusBar", "backgroundColorByHexString", Value::array({ "#00FF00" }));
    app.call("StatusBar", "backgroundColorByName", Value::array({ "orange" }));
    // "orange" is red 1, green 0.5 and blue 0.
    EXPECT_EQ(strip(), (platform::Color { 1, 0.5, 0, 1 }));
    app.call("StatusBar", "backgroundColorByName", Value::array({ "notAColor" }));
    EXPECT_EQ(strip(), (platform::Color { 1, 0.5, 0, 1 }));
    app.call("StatusBar", "backgroundColorByName", Value::array({ 7 })); // not text: "black"
    EXPECT_EQ(strip(), platform::Color::black());
    // A named colour is lost when the strip is made again: the last hexadecimal one shows.
    app.call("StatusBar", "overlaysWebView", Value::array({ true }));
    // Turning overlay off again rebuilds the strip from the last hex colour, #00FF00, not from the
    // later named ones.
    app.call("StatusBar", "overlaysWebView", Value::array({ false }));
    EXPECT_EQ(strip(), rgb255(0, 255, 0));
}

TEST(StatusBar, EventChannel)
{
    ScreenHost app(screenBundle(kStatusBarOnload, kApplicationGoverns));
    app.start();
    app.settle();
    auto& statusBar = app.application().statusBar();
    // Before the page sends _ready there is no callback to report a tap to.
    statusBar.tap(); // no channel yet: nothing
    app.env.runUntilIdle();
    EXPECT_TRUE(app.page->callbacks().empty());

    auto id = app.call("StatusBar", "_ready");
    app.call("StatusBar", "hide");
    statusBar.tap();
    statusBar.setHidden(false); // changed by anyone: reported
    app.env.runUntilIdle(); // answers outside a command arrive on a later turn
    // Four answers share the _ready id and keep the callback open. _ready reports true, hide
    // reports false, the tap reports a {"type":"tap"} object, and the external setHidden(false)
    // reports true, so booleans mean shown.
    ASSERT_EQ(app.page->callbacks().size(), 4u);
    const Value expected[] = { true, false, Value { { "type", "tap" } }, true };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& callback = app.page->callbacks()[i];
        EXPECT_EQ(callback.callbackId, id);
        EXPECT_EQ(callback.status, 1);
        EXPECT_TRUE(callback.keepCallback);
        EXPECT_EQ(callback.message, expected[i]) << i;
    }

    // A new page forgets the channel until it calls _ready again.
    app.webView()->loadRequest(platform::UrlRequest { *platform::Url::parse("file:///next.html") });
    app.settle();
    statusBar.tap();
    statusBar.setHidden(true);
    app.env.runUntilIdle();
    // After the new page loads, the old channel is dropped, so the tap and the hide produce
    // nothing.
    EXPECT_EQ(app.page->callbacks().size(), 4u);
    auto next = app.call("StatusBar", "_ready");
    ASSERT_EQ(app.page->callbacks().size(), 5u);
    EXPECT_EQ(app.page->callbacks().back().callbackId, next);
    // The fresh _ready answers at once with the current state, hidden, as false.
    EXPECT_EQ(app.page->callbacks().back().message, false);
}

// With no StatusBar feature the host still answers: not hidden and style 0.
TEST(StatusBar, HostAnswersWithoutAPlugin)
{
    ScreenHost app(screenBundle(""));
    app.start();
    EXPECT_FALSE(app.host->prefersStatusBarHidden());
    EXPECT_EQ(app.host->preferredStatusBarStyle(), 0);
    app.host->setSb_hideStatusBar(true);
    app.host->setSb_statusBarStyle(2);
    // The sb_ setters only store values. The visible bar changes only after
    // setNeedsStatusBarAppearanceUpdate makes the host answer again.
    EXPECT_FALSE(app.application().statusBar().isHidden()); // until asked again
    app.host->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(app.application().statusBar().isHidden());
    EXPECT_EQ(app.application().statusBar().style(), 2);
}
