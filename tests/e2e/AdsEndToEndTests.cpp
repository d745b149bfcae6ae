// SPDX-License-Identifier: MIT
// The advertising plugin in the example app on WebKitGTK, with the desktop's
// test ads: a banner below the page, an interstitial over the window.
#include "AppRun.h"
#include "MainViewController.h"
#include "platform/ui/Button.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "sdk/ads/DesktopMobileAds.h"
#include "support/display/ShownWindow.h"

#include <algorithm>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <string>
#include <utility>

namespace trellis::test {

using platform::test::ShownPixel;
using platform::test::waitUntilShown;

namespace {

std::shared_ptr<ads::DesktopBannerView> findBanner(const std::shared_ptr<platform::View>& view)
{
    if (auto banner = std::dynamic_pointer_cast<ads::DesktopBannerView>(view))
        return banner;
    for (const auto& subview : view->subviews()) {
        if (auto banner = findBanner(subview))
            return banner;
    }
    return nullptr;
}

std::shared_ptr<platform::Button> findButton(const std::shared_ptr<platform::View>& view, const std::string& title)
{
    if (auto button = std::dynamic_pointer_cast<platform::Button>(view); button && button->title() == title)
        return button;
    for (const auto& subview : view->subviews()) {
        if (auto button = findButton(subview, title))
            return button;
    }
    return nullptr;
}

// The green of the desktop SDK's test banner.
const ShownPixel kTestAdGreen { 46, 125, 51 };

// The colour of one pixel of what the window shows on the X display, as "r,g,b".
std::string shownPixelAt(GtkWidget* window, int x, int y)
{
    const auto pixel = platform::test::readShownPixel(window, x, y);
    if (pixel.red < 0)
        return "unreadable";
    return std::to_string(pixel.red) + "," + std::to_string(pixel.green) + "," + std::to_string(pixel.blue);
}

class AdsEndToEndTest : public EndToEndTest { };

TEST_F(AdsEndToEndTest, BannerAtTheBottomBesideThePage)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    // The page creates the banner on deviceready; its test ad arrives, it is
    // laid out below the page, which shrinks and hears "resize".
    ASSERT_TRUE(run.waitForScript("adsDemo.events.indexOf('onAdLoaded banner') >= 0"));
    ASSERT_TRUE(run.waitForScript("adsDemo.resizes > 0"));
    EXPECT_EQ(run.evaluate("adsDemo.answers.join()"), "createBanner ok");

    auto host = run.app().viewController()->view();
    auto banner = findBanner(host);
    ASSERT_TRUE(banner);
    const platform::Rect bounds = host->bounds();
    // The page keeps the status bar's room free above it (offsetTopBar). The
    // bar's frame is in the upright screen's terms: in landscape its height is
    // the screen's width, and its thickness is the smaller side.
    const auto& statusBar = run.application().statusBar();
    const double top
        = statusBar.isHidden() ? 0 : std::min(statusBar.frame().width(), statusBar.frame().height());
    EXPECT_EQ(banner->superview(), host);
    EXPECT_EQ(banner->frame(), platform::makeRect(0, bounds.height() - 50, bounds.width(), 50));
    EXPECT_EQ(banner->shownText(), "Test Ad " + std::to_string(int(bounds.width())) + "x50");
    EXPECT_EQ(run.webView()->frame(), platform::makeRect(0, top, bounds.width(), bounds.height() - 50 - top));
    ASSERT_TRUE(run.waitForScript("window.innerHeight", std::to_string(int(bounds.height() - 50 - top))));

    // The window shows the banner's test ad below the page.
    ASSERT_TRUE(waitUntilShown(run.windowWidget(), { { 4, int(bounds.height()) - 4, kTestAdGreen } }, "banner"));

    // The banner follows the window when the user resizes it, wider, taller
    // and shorter (on the display, not only in the tree); without renewing
    // it keeps its width, centred at the bottom.
    const double bannerWidth = banner->frame().width();
    for (auto [width, height] : { std::pair { 900, 700 }, std::pair { 900, 520 }, std::pair { 820, 640 } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        gtk_window_resize(GTK_WINDOW(run.windowWidget()), width, height);
        const auto wanted = platform::makeRect((width - bannerWidth) / 2, height - 50, bannerWidth, 50);
        ASSERT_TRUE(spinUntil([&] { return banner->superview() && banner->frame() == wanted; }))
            << banner->frame().x() << "," << banner->frame().y() << " " << banner->frame().width();
        EXPECT_EQ(run.webView()->frame(), platform::makeRect(0, top, width, height - 50 - top));
        ASSERT_TRUE(waitUntilShown(run.windowWidget(), { { width / 2, height - 4, kTestAdGreen } },
            "banner-" + std::to_string(width) + "x" + std::to_string(height)));
    }
    const platform::Rect resized = host->bounds();

    // Hiding gives the page its room back.
    run.evaluate("document.getElementById('ad-hide').click(); 1");
    ASSERT_TRUE(run.waitForScript("window.innerHeight", std::to_string(int(resized.height() - top))));
    EXPECT_EQ(banner->superview(), nullptr);
}

TEST_F(AdsEndToEndTest, InterstitialCoversTheWindowAndItsDismissalReachesThePage)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("adsDemo.events.indexOf('onAdLoaded banner') >= 0"));
    run.evaluate("document.getElementById('ad-interstitial').click(); 1");
    ASSERT_TRUE(run.waitForScript("adsDemo.events.indexOf('onAdPresent interstitial') >= 0"));

    auto window = run.app().window();
    auto overlay = window->subviews().back();
    EXPECT_EQ(overlay->frame(), window->bounds());
    // On the display the interstitial covers the status bar too: nothing of
    // the bar shows through above its close button.
    const int width = static_cast<int>(window->bounds().width());
    ASSERT_TRUE(spinUntil([&] { return shownPixelAt(run.windowWidget(), 4, 4) == "25,25,30"; }))
        << shownPixelAt(run.windowWidget(), 4, 4);
    int barMarks = 0;
    for (int y = 1; y < 15; y += 2) {
        for (int x = 0; x < width; x += 2)
            barMarks += shownPixelAt(run.windowWidget(), x, y) != "25,25,30";
    }
    EXPECT_EQ(barMarks, 0);
    auto close = findButton(overlay, "Close");
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->sendAction());
    ASSERT_TRUE(run.waitForScript("adsDemo.events.indexOf('onAdDismiss interstitial') >= 0"));
    EXPECT_EQ(findButton(window, "Close"), nullptr);
    EXPECT_EQ(run.evaluate("adsDemo.events.filter(function (e) { return e.indexOf('interstitial') > 0; }).join()"),
        "onAdLoaded interstitial,onAdPresent interstitial,onAdDismiss interstitial");
}

// While a banner appears below the page (the page shrinks to make room),
// the window shows the page and then the banner, never black: read from the
// window at every turn of the main loop.
TEST_F(AdsEndToEndTest, TheWindowShowsNoBlackWhileABannerAppears)
{
    TestBundle bundle(
        TestBundle::config(R"(<feature name="AdMob"><param name="ios-package" value="TRLAdMobPlugin" /></feature>)"),
        { { "index.html",
            "<html><body style='margin:0;background:rgb(0,160,0)'><script src='trellis.js'></script><script>"
            "window.banner = function () { trellis.exec(null, null, 'AdMob', 'createBanner',"
            " [{ adId: 'test-banner', position: 8, overlap: false, autoShow: true }]); };"
            "document.addEventListener('deviceready', function () { window.ready = true; });"
            "</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    GtkWidget* window = run.windowWidget();
    const int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
    ASSERT_TRUE(spinUntil([&] { return shownPixelAt(window, width / 2, height - 60) == "0,160,0"; }))
        << shownPixelAt(window, width / 2, height - 60);

    int blackSamples = 0, samples = 0;
    auto sample = [&] {
        for (auto [x, y] : { std::pair { width / 2, height / 2 }, std::pair { 10, height - 60 },
                 std::pair { width - 10, height - 30 }, std::pair { width / 2, height - 4 } }) {
            ++samples;
            blackSamples += shownPixelAt(window, x, y) == "0,0,0";
        }
    };
    run.evaluate("banner(); 1");
    ASSERT_TRUE(spinUntil([&] {
        sample();
        return shownPixelAt(window, width / 2, height - 4) == "46,125,51"
            && run.evaluate("window.innerHeight") == std::to_string(height - 50);
    }));
    int frames = 0;
    spinUntil([&] {
        sample();
        return ++frames > 30;
    });
    EXPECT_EQ(shownPixelAt(window, width / 2, height - 60), "0,160,0");
    EXPECT_EQ(blackSamples, 0) << "of " << samples;
}

} // namespace

} // namespace trellis::test
