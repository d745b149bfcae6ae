// SPDX-License-Identifier: MIT
#include "plugins/ads/BannerLayout.h"

#include "AdPluginFixture.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace trellis::test {

namespace {

using platform::makeRect;
using platform::Rect;

// One expected layout: t is the status bar offset given to layoutBanner, code the position code,
// banner the expected top-left corner of the banner and webView the expected web view frame.
struct LayoutCase {
    double t;
    std::int32_t code;
    platform::Point banner;
    Rect webView;
};

// Lays out with the banner's frame at (3, 4) before, so that a coordinate the
// layout keeps shows as 3 or 4; code 10 uses (7, 9).
void expectLayouts(Rect parent, platform::Size bannerSize, bool overlap, const std::vector<LayoutCase>& cases)
{
    for (const auto& c : cases) {
        // Each failure is labelled with its offset and code, because one test checks many rows.
        SCOPED_TRACE(testing::Message() << "t " << c.t << " code " << c.code);
        // The last two arguments are the stored x and y, which only code 10 uses. In overlap they
        // show as (7, 9). Side by side, code 10 is laid out as 8.
        auto placement = layoutBanner(parent, bannerSize, c.t, overlap, c.code, 7, 9);
        // insideWebView follows the overlap flag for every row. Overlap corners are therefore in
        // the web view's coordinates, and side-by-side corners in the parent's.
        EXPECT_EQ(placement.insideWebView, overlap);
        // An empty optional means the layout leaves that coordinate alone. The fallback 3 or 4
        // makes that visible in the table.
        EXPECT_EQ(placement.bannerX.value_or(3), c.banner.x);
        EXPECT_EQ(placement.bannerY.value_or(4), c.banner.y);
        EXPECT_EQ(placement.webViewFrame, c.webView);
    }
}

// Side by side, codes 1 to 9 read as a 3 x 3 grid, left to right and then top to bottom, and the
// web view gives up the banner's strip. For code 1 it starts at (120, 50) and is 320 - 120 = 200
// wide and 480 - 50 = 430 tall. Codes 2 and 8 only lose height, 4 and 6 only width, and 5 nothing.
// Codes -1, 0, 10 and 11 fall back to bottom centre, as 8.
TEST(BannerLayout, SideBySidePortrait)
{
    // The columns give banner x 0, (320 - 120) / 2 = 100 and 320 - 120 = 200. The rows give y t,
    // (480 - 50) / 2 = 215 and 430, so only the top row follows the offset. With t = 20 a top
    // banner sits at y 20 and the web view below it at 70, 480 - 70 = 410 tall.
    expectLayouts(makeRect(0, 0, 320, 480), { 120, 50 }, false,
        {
            { 0, -1, { 100, 430 }, makeRect(0, 0, 320, 430) },
            { 0, 0, { 100, 430 }, makeRect(0, 0, 320, 430) },
            { 0, 1, { 0, 0 }, makeRect(120, 50, 200, 430) },
            { 0, 2, { 100, 0 }, makeRect(0, 50, 320, 430) },
            { 0, 3, { 200, 0 }, makeRect(0, 50, 200, 430) },
            { 0, 4, { 0, 215 }, makeRect(120, 0, 200, 480) },
            { 0, 5, { 100, 215 }, makeRect(0, 0, 320, 480) },
            { 0, 6, { 200, 215 }, makeRect(0, 0, 200, 480) },
            { 0, 7, { 0, 430 }, makeRect(120, 0, 200, 430) },
            { 0, 8, { 100, 430 }, makeRect(0, 0, 320, 430) },
            { 0, 9, { 200, 430 }, makeRect(0, 0, 200, 430) },
            { 0, 10, { 100, 430 }, makeRect(0, 0, 320, 430) },
            { 0, 11, { 100, 430 }, makeRect(0, 0, 320, 430) },
            { 20, -1, { 100, 430 }, makeRect(0, 20, 320, 410) },
            { 20, 0, { 100, 430 }, makeRect(0, 20, 320, 410) },
            { 20, 1, { 0, 20 }, makeRect(120, 70, 200, 410) },
            { 20, 2, { 100, 20 }, makeRect(0, 70, 320, 410) },
            { 20, 3, { 200, 20 }, makeRect(0, 70, 200, 410) },
            // The middle row keeps the whole height, offset or not.
            { 20, 4, { 0, 215 }, makeRect(120, 0, 200, 480) },
            { 20, 5, { 100, 215 }, makeRect(0, 0, 320, 480) },
            { 20, 6, { 200, 215 }, makeRect(0, 0, 200, 480) },
            { 20, 7, { 0, 430 }, makeRect(120, 20, 200, 410) },
            { 20, 8, { 100, 430 }, makeRect(0, 20, 320, 410) },
            { 20, 9, { 200, 430 }, makeRect(0, 20, 200, 410) },
            { 20, 10, { 100, 430 }, makeRect(0, 20, 320, 410) },
            { 20, 11, { 100, 430 }, makeRect(0, 20, 320, 410) },
        });
}

TEST(BannerLayout, SideBySideLandscape)
{
    // In landscape, a 480 x 320 parent and a 120 x 32 banner give columns 0, 180 and 360 and rows
    // t, 144 and 288. The web view keeps 320 - 32 = 288 of height, or 268 below an offset of 20.
    expectLayouts(makeRect(0, 0, 480, 320), { 120, 32 }, false,
        {
            { 0, -1, { 180, 288 }, makeRect(0, 0, 480, 288) },
            { 0, 0, { 180, 288 }, makeRect(0, 0, 480, 288) },
            { 0, 1, { 0, 0 }, makeRect(120, 32, 360, 288) },
            { 0, 2, { 180, 0 }, makeRect(0, 32, 480, 288) },
            { 0, 3, { 360, 0 }, makeRect(0, 32, 360, 288) },
            { 0, 4, { 0, 144 }, makeRect(120, 0, 360, 320) },
            { 0, 5, { 180, 144 }, makeRect(0, 0, 480, 320) },
            { 0, 6, { 360, 144 }, makeRect(0, 0, 360, 320) },
            { 0, 7, { 0, 288 }, makeRect(120, 0, 360, 288) },
            { 0, 8, { 180, 288 }, makeRect(0, 0, 480, 288) },
            { 0, 9, { 360, 288 }, makeRect(0, 0, 360, 288) },
            { 0, 10, { 180, 288 }, makeRect(0, 0, 480, 288) },
            { 0, 11, { 180, 288 }, makeRect(0, 0, 480, 288) },
            { 20, -1, { 180, 288 }, makeRect(0, 20, 480, 268) },
            { 20, 0, { 180, 288 }, makeRect(0, 20, 480, 268) },
            { 20, 1, { 0, 20 }, makeRect(120, 52, 360, 268) },
            { 20, 2, { 180, 20 }, makeRect(0, 52, 480, 268) },
            { 20, 3, { 360, 20 }, makeRect(0, 52, 360, 268) },
            { 20, 4, { 0, 144 }, makeRect(120, 0, 360, 320) },
            { 20, 5, { 180, 144 }, makeRect(0, 0, 480, 320) },
            { 20, 6, { 360, 144 }, makeRect(0, 0, 360, 320) },
            { 20, 7, { 0, 288 }, makeRect(120, 20, 360, 268) },
            { 20, 8, { 180, 288 }, makeRect(0, 20, 480, 268) },
            { 20, 9, { 360, 288 }, makeRect(0, 20, 360, 268) },
            { 20, 10, { 180, 288 }, makeRect(0, 20, 480, 268) },
            { 20, 11, { 180, 288 }, makeRect(0, 20, 480, 268) },
        });
}

// Overlap leaves the web view the whole parent below the offset and places the banner in the web
// view's own coordinates, so the rows come from the web view's height. With t = 20 it is 460 tall,
// the middle row is (460 - 50) / 2 = 205, the bottom row 410 and the top row 0.
TEST(BannerLayout, OverlapPortrait)
{
    // The expected corners fit column (code - 1) % 3 and row (code - 1) / 3 under C++ truncating
    // division. Code 0 gives column -1, so x stays 3, but row 0, the top. Code -7 gives row -2, so
    // y stays 4. Codes 11 and 14 give the centre column and a row past the grid.
    expectLayouts(makeRect(0, 0, 320, 480), { 120, 50 }, true,
        {
            // Columns and rows outside the grid keep that coordinate.
            { 0, -7, { 3, 4 }, makeRect(0, 0, 320, 480) },
            { 0, -1, { 3, 0 }, makeRect(0, 0, 320, 480) },
            { 0, 0, { 3, 0 }, makeRect(0, 0, 320, 480) },
            { 0, 1, { 0, 0 }, makeRect(0, 0, 320, 480) },
            { 0, 2, { 100, 0 }, makeRect(0, 0, 320, 480) },
            { 0, 3, { 200, 0 }, makeRect(0, 0, 320, 480) },
            { 0, 4, { 0, 215 }, makeRect(0, 0, 320, 480) },
            { 0, 5, { 100, 215 }, makeRect(0, 0, 320, 480) },
            { 0, 6, { 200, 215 }, makeRect(0, 0, 320, 480) },
            { 0, 7, { 0, 430 }, makeRect(0, 0, 320, 480) },
            { 0, 8, { 100, 430 }, makeRect(0, 0, 320, 480) },
            { 0, 9, { 200, 430 }, makeRect(0, 0, 320, 480) },
            { 0, 10, { 7, 9 }, makeRect(0, 0, 320, 480) },
            { 0, 11, { 100, 4 }, makeRect(0, 0, 320, 480) },
            { 0, 14, { 100, 4 }, makeRect(0, 0, 320, 480) },
            { 20, -1, { 3, 0 }, makeRect(0, 20, 320, 460) },
            { 20, 0, { 3, 0 }, makeRect(0, 20, 320, 460) },
            { 20, 1, { 0, 0 }, makeRect(0, 20, 320, 460) },
            { 20, 2, { 100, 0 }, makeRect(0, 20, 320, 460) },
            { 20, 3, { 200, 0 }, makeRect(0, 20, 320, 460) },
            { 20, 4, { 0, 205 }, makeRect(0, 20, 320, 460) },
            { 20, 5, { 100, 205 }, makeRect(0, 20, 320, 460) },
            { 20, 6, { 200, 205 }, makeRect(0, 20, 320, 460) },
            { 20, 7, { 0, 410 }, makeRect(0, 20, 320, 460) },
            { 20, 8, { 100, 410 }, makeRect(0, 20, 320, 460) },
            { 20, 9, { 200, 410 }, makeRect(0, 20, 320, 460) },
            { 20, 10, { 7, 9 }, makeRect(0, 20, 320, 460) },
            { 20, 11, { 100, 4 }, makeRect(0, 20, 320, 460) },
        });
}

TEST(BannerLayout, OverlapLandscape)
{
    // Landscape overlap with the offset leaves a 480 x 300 web view. The middle row is (300 - 32)
    // / 2 = 134 and the bottom row 300 - 32 = 268.
    expectLayouts(makeRect(0, 0, 480, 320), { 120, 32 }, true,
        {
            { 0, 0, { 3, 0 }, makeRect(0, 0, 480, 320) },
            { 0, 5, { 180, 144 }, makeRect(0, 0, 480, 320) },
            { 0, 9, { 360, 288 }, makeRect(0, 0, 480, 320) },
            { 20, -1, { 3, 0 }, makeRect(0, 20, 480, 300) },
            { 20, 1, { 0, 0 }, makeRect(0, 20, 480, 300) },
            { 20, 2, { 180, 0 }, makeRect(0, 20, 480, 300) },
            { 20, 3, { 360, 0 }, makeRect(0, 20, 480, 300) },
            { 20, 4, { 0, 134 }, makeRect(0, 20, 480, 300) },
            { 20, 5, { 180, 134 }, makeRect(0, 20, 480, 300) },
            { 20, 6, { 360, 134 }, makeRect(0, 20, 480, 300) },
            { 20, 7, { 0, 268 }, makeRect(0, 20, 480, 300) },
            { 20, 8, { 180, 268 }, makeRect(0, 20, 480, 300) },
            { 20, 9, { 360, 268 }, makeRect(0, 20, 480, 300) },
            { 20, 10, { 7, 9 }, makeRect(0, 20, 480, 300) },
            { 20, 11, { 180, 4 }, makeRect(0, 20, 480, 300) },
        });
}

// Both ends of the 32-bit range must still give a defined layout. In overlap the row lies far
// outside the grid, so no y is set. Side by side both fall back to bottom centre, leaving the web
// view 480 - 50 = 430 tall.
TEST(BannerLayout, ExtremeCodesDoNotOverflow)
{
    for (std::int32_t code : { std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max() }) {
        auto overlap = layoutBanner(makeRect(0, 0, 320, 480), { 320, 50 }, 0, true, code, 0, 0);
        EXPECT_FALSE(overlap.bannerY); // a row far outside the grid
        auto beside = layoutBanner(makeRect(0, 0, 320, 480), { 320, 50 }, 0, false, code, 0, 0);
        EXPECT_EQ(beside.webViewFrame, makeRect(0, 0, 320, 430)); // as code 8
    }
}

// The bottom-centre mask centres the banner and keeps it at the bottom. Growing the parent by 100
// x 60 moves it from (0, 430) to (50, 490), half the extra width on each side. The flexible web
// view grows from 320 x 430 to 420 x 490, so the two still meet at y 490.
TEST(BannerLayout, BannerKeepsItsPlaceWhenTheParentIsResized)
{
    // Bottom centre beside the page; the window grows by 100 x 60.
    auto parent = platform::View::create(makeRect(0, 0, 320, 480));
    auto web = platform::View::create(makeRect(0, 0, 320, 430));
    web->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    auto banner = platform::View::create(makeRect(0, 430, 320, 50));
    banner->setAutoresizingMask(bannerAutoresizingMask(false, AdPositionBottomCenter));
    parent->addSubview(web);
    parent->addSubview(banner);
    parent->setFrame(makeRect(0, 0, 420, 540));
    EXPECT_EQ(banner->frame(), makeRect(50, 490, 320, 50));
    EXPECT_EQ(web->frame(), makeRect(0, 0, 420, 490));

    // An unknown code such as 42 gets the same mask as bottom centre, like the layout's fallback
    // to 8.
    EXPECT_EQ(bannerAutoresizingMask(false, 42), bannerAutoresizingMask(false, AdPositionBottomCenter));
    // In overlap a banner at x, y keeps its distance to the top-left corner, and a top-right
    // banner keeps it to the top-right corner.
    EXPECT_EQ(bannerAutoresizingMask(true, AdPositionPosXY),
        platform::AutoresizingFlexibleRightMargin | platform::AutoresizingFlexibleBottomMargin);
    EXPECT_EQ(bannerAutoresizingMask(true, AdPositionTopRight),
        platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleBottomMargin);
}

// The expected values fit the part of the bar below y 0, that is max(0, min(height, y + height)).
// A 20-point bar at y -10 leaves 10, at y -30 nothing, and at y 5 its whole 20. No frame means no
// offset.
TEST(BannerLayout, StatusBarOffsetFromItsFrame)
{
    EXPECT_EQ(statusBarOffsetFromFrame(std::nullopt), 0.0f);
    EXPECT_EQ(statusBarOffsetFromFrame(makeRect(0, 0, 320, 20)), 20.0f);
    EXPECT_EQ(statusBarOffsetFromFrame(makeRect(0, -10, 320, 20)), 10.0f);
    EXPECT_EQ(statusBarOffsetFromFrame(makeRect(0, -30, 320, 20)), 0.0f);
    EXPECT_EQ(statusBarOffsetFromFrame(makeRect(0, 5, 320, 20)), 20.0f);
}

// --- In the plugin ---------------------------------------------------------------------------

class BannerLayoutTest : public AdPluginTest {
protected:
    BannerLayoutTest()
    {
        // The web view follows the parent's frame changes, so after a turn its height can already
        // match before the plugin lays it out again.
        bridge.webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
        // The fake screen matches the 320 x 480 host view, so the frames below are in one space.
        sdk->screenBounds = makeRect(0, 0, 320, 480);
    }

    // A 320 x 50 banner, created and loaded, not yet shown.
    void createBanner(Value options = Value::object())
    {
        // The fixed unit id gives the banner something to load, and "BANNER" selects the 320 x 50
        // size that every frame below expects.
        options["adId"] = "ca-app-pub-0000/1111";
        options["adSize"] = "BANNER";
        callOK("createBanner", Value::array({ options }));
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(bannerView());
    }
    platform::Application& application() { return bridge.test.application; }
};

// With the bar hidden the offset is 0. Code 8 then puts the full-width banner at y 480 - 50 = 430,
// on top of the parent's other subviews, and the web view shrinks to 430 tall, which fires one
// resize.
TEST_F(BannerLayoutTest, BottomSideBySideShrinksTheWebViewOnce)
{
    application().statusBar().setHidden(true);
    createBanner();
    callOK("showBanner", Value::array({ 8 }));
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 430, 320, 50));
    EXPECT_EQ(bannerView()->superview(), parent);
    EXPECT_EQ(parent->subviews().back(), bannerView());
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 430));
    EXPECT_TRUE(plugin->bannerVisible);
    EXPECT_EQ(takeEvents(), std::vector<std::string> { kResizeScript });
    EXPECT_TRUE(bridge.test.log.containsSubstring("statusbar offset:0.000000, overlap:0, ad position:8, x:0, y:0"));

    // Again: same frames, no resize, one more log line.
    bridge.test.log.clear();
    // Showing the same code again leaves the height at 430, so no resize fires, though the layout
    // still runs and logs.
    callOK("showBanner", Value::array({ 8 }));
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 430));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(bridge.test.log.containsSubstring("statusbar offset:"));

    // Hiding gives the room back and always fires resize.
    callOK("hideBanner");
    EXPECT_EQ(bannerView()->superview(), nullptr);
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 480));
    EXPECT_FALSE(plugin->bannerVisible);
    // Hiding detaches the view but keeps it, so bannerInited stays true.
    EXPECT_TRUE(plugin->bannerInited);
    EXPECT_EQ(takeEvents(), std::vector<std::string> { kResizeScript });
}

// With the bar shown and offsetTopBar on, code 2 puts the banner at y 20 and the web view at 20 +
// 50 = 70, 480 - 70 = 410 tall.
TEST_F(BannerLayoutTest, TopWithTheStatusBarOffset)
{
    // The bar is 20 points tall at the top of the screen, over the parent.
    createBanner(Value { { "offsetTopBar", true } });
    EXPECT_EQ(plugin->getStatusBarOffset(), 20.0f);
    callOK("showBanner", Value::array({ 2 }));
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 20, 320, 50));
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 70, 320, 410));

    // Code 5 keeps the whole parent, offset or not.
    callOK("showBanner", Value::array({ 5 }));
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 480));

    // A parent lower on the screen sees less of the bar; a hidden bar none.
    parent->setFrame(makeRect(0, 10, 320, 470));
    // With the parent's top at y 10, only 20 - 10 = 10 points of the bar lie over it.
    EXPECT_EQ(plugin->getStatusBarOffset(), 10.0f);
    application().statusBar().setHidden(true);
    EXPECT_EQ(plugin->getStatusBarOffset(), 0.0f);
}

// In overlap the banner joins the web view at the page's own x and y, and the web view keeps its
// frame.
TEST_F(BannerLayoutTest, OverlapPutsTheBannerInsideTheWebViewAndHidingKeepsItsFrame)
{
    createBanner(Value { { "overlap", true } });
    callOK("showBannerAtXY", Value::array({ Value { { "x", 15 }, { "y", 25 } } }));
    EXPECT_EQ(bannerView()->superview(), bridge.webView);
    EXPECT_EQ(bannerView()->frame(), makeRect(15, 25, 320, 50));
    EXPECT_EQ(plugin->adPosition, AdPositionPosXY);
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 480));
    EXPECT_TRUE(takeEvents().empty()); // the height did not change

    callOK("hideBanner");
    EXPECT_EQ(bannerView()->superview(), nullptr);
    EXPECT_TRUE(takeEvents().empty());

    // Side by side next: the banner moves out of the web view into the parent.
    callOK("showBanner", Value::array({ 9 }));
    // setOptions only stores overlap as false. The banner stays in the web view until the next
    // showBanner lays it out.
    callOK("setOptions", Value::array({ Value { { "overlap", false } } }));
    EXPECT_EQ(bannerView()->superview(), bridge.webView);
    // posX then reads 0, no longer the 15 given to showBannerAtXY.
    callOK("showBanner", Value::array({ 10 })); // laid out as 8
    EXPECT_EQ(bannerView()->superview(), parent);
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 430, 320, 50));
    EXPECT_EQ(plugin->posX, 0);
}

// A showBanner code of 0 reuses the stored position. No argument or null stores 2, and any other
// number is stored as given.
TEST_F(BannerLayoutTest, ShowBannerCodesStoreThePosition)
{
    createBanner(Value { { "position", 7 } });
    callOK("showBanner"); // no argument: 2, stored
    EXPECT_EQ(plugin->adPosition, 2);
    callOK("setOptions", Value::array({ Value { { "position", 9 } } }));
    // setOptions stores 9 without laying anything out, so the banner keeps the top position from
    // code 2.
    EXPECT_EQ(bannerView()->frame().y(), 0); // nothing moved
    callOK("showBanner", Value::array({ 0 }));
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 430, 320, 50));
    EXPECT_EQ(plugin->adPosition, 9);
    callOK("showBanner", Value::array({ nullptr }));
    EXPECT_EQ(plugin->adPosition, 2);
    // Numbers beyond 32 bits are clamped, then laid out as 8 (side by side).
    callOK("showBanner", Value::array({ 1e12 }));
    // 1e12 becomes INT32_MAX, which the layout treats as code 8, so the banner sits at the bottom
    // at y 430.
    EXPECT_EQ(plugin->adPosition, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(bannerView()->frame().y(), 430);
}

// Without an ad unit id no view is made. showBannerAtXY leaves even the web view alone, while
// showBanner still fits the web view to the whole parent.
TEST_F(BannerLayoutTest, ShowWithoutABannerOnlyFitsTheWebView)
{
    bridge.webView->setFrame(makeRect(0, 40, 320, 100));
    callOK("showBannerAtXY"); // no ad unit id known: no view, nothing laid out
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 40, 320, 100));
    EXPECT_TRUE(sdk->bannerViews.empty());
    callOK("showBanner", Value::array({ 3 }));
    EXPECT_TRUE(sdk->bannerViews.empty());
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 320, 480));
    EXPECT_FALSE(plugin->bannerVisible);
    // Each attempt fails as an invalid request the page hears of.
    const std::string invalid = "javascript:trellis.fireDocumentEvent('onAdFailLoad',{'adNetwork':'AdMob','adType':'"
                                "banner','adEvent':'onAdFailLoad','error':0,'reason':'Invalid request: no ad unit id "
                                "was given.'});";
    // Each attempt reports a failed load, and the resize comes last, from showBanner changing the
    // web view's height from 100 to 480.
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { invalid, invalid, kResizeScript }));
    EXPECT_TRUE(bridge.test.log.containsSubstring("No banner without an ad unit id"));
}

TEST_F(BannerLayoutTest, DeviceTurnLaysTheVisibleBannerOutAgain)
{
    application().statusBar().setHidden(true);
    createBanner(Value { { "isTesting", true } });
    callOK("showBanner", Value::array({ 8 }));
    takeEvents();

    // The window turns: the parent takes the landscape bounds, then the
    // device reports the turn. The re-layout waits for a later turn.
    parent->setFrame(makeRect(0, 0, 480, 320));
    // The turn is handled at once: the new width is recorded and logged before the loop runs.
    application().mainScreen().setInterfaceOrientation(platform::InterfaceOrientationLandscapeRight);
    EXPECT_EQ(plugin->widthOfView, 480);
    EXPECT_TRUE(bridge.test.log.containsSubstring("parent view orientation changed"));
    bridge.test.runUntilIdle();
    EXPECT_TRUE(bridge.test.log.containsSubstring("adjust banner position"));
    // The banner is centred at (480 - 320) / 2 = 80 and at 320 - 50 = 270.
    EXPECT_EQ(bannerView()->frame(), makeRect(80, 270, 320, 50));
    EXPECT_EQ(bridge.webView->frame(), makeRect(0, 0, 480, 270));
    // The web view followed its parent's size already: its height is the same.
    EXPECT_TRUE(takeEvents().empty());

    // The same width again changes nothing.
    application().mainScreen().setInterfaceOrientation(platform::InterfaceOrientationLandscapeLeft);
    // LandscapeLeft keeps the width at 480, so laying out again changes no height.
    bridge.test.runUntilIdle();
    EXPECT_TRUE(takeEvents().empty());

    // A turn while hidden records the width and lays nothing out.
    callOK("hideBanner");
    takeEvents();
    parent->setFrame(makeRect(0, 0, 320, 480));
    application().mainScreen().setInterfaceOrientation(platform::InterfaceOrientationPortrait);
    bridge.test.runUntilIdle();
    // While hidden, the width is recorded but the banner is not added back.
    EXPECT_EQ(plugin->widthOfView, 320);
    EXPECT_EQ(bannerView()->superview(), nullptr);
    EXPECT_TRUE(takeEvents().empty());
}

// With orientationRenew a turn replaces the banner. The old view leaves the parent and loses its
// delegate, and a new one is made and requests once. plugin->banner now holds the new view.
TEST_F(BannerLayoutTest, OrientationRenewMakesANewBannerThatWaitsForThePage)
{
    createBanner(Value { { "orientationRenew", true }, { "autoShow", false } });
    callOK("showBanner", Value::array({ 8 }));
    auto first = bannerView();

    parent->setFrame(makeRect(0, 0, 480, 320));
    application().mainScreen().setInterfaceOrientation(platform::InterfaceOrientationLandscapeRight);
    bridge.test.runUntilIdle();
    ASSERT_EQ(sdk->bannerViews.size(), 2u);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(bannerView()->requests.size(), 1u);
    EXPECT_EQ(plugin->banner, bannerView());

    // Its ad arrives, but autoShow is off: it stays off the screen.
    bannerView()->receiveAd();
    bridge.test.runUntilIdle();
    EXPECT_EQ(bannerView()->superview(), nullptr);
    EXPECT_FALSE(plugin->bannerVisible);
}

} // namespace

} // namespace trellis::test
