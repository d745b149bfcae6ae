// SPDX-License-Identifier: MIT
#include "AdPluginFixture.h"
#include "platform/ui/Screen.h"

#include <thread>

namespace trellis::test {

namespace {

using platform::makeRect;

class AdMobPluginTest : public AdPluginTest {
protected:
    // Both the parent frame and the SDK's screen bounds are set to the same 480x320, so the layout
    // sees one landscape geometry whichever of the two it consults.
    void turnToLandscape()
    {
        parent->setFrame(makeRect(0, 0, 480, 320));
        sdk->screenBounds = makeRect(0, 0, 480, 320);
    }
    // Page actions take their arguments as a list, so the single options object is wrapped in a
    // one-element array before going through callOK.
    void createBanner(Value options) { callOK("createBanner", Value::array({ std::move(options) })); }
};

// Each case first removes any banner and restores a 320x480 portrait parent, so no earlier case's
// banner view or orientation carries over into the next.
TEST_F(AdMobPluginTest, AdSizeSelection)
{
    // The options carry no adId, which the loop adds. landscape turns the parent before creation,
    // and expected is the size that both the view and the plugin must report.
    struct Case {
        const char* name;
        Value options;
        bool landscape;
        ads::AdSize expected;
    };
    // A known name maps to its constant. An unknown name with 300x250 resolves to the standard
    // medium rectangle rather than a custom size, while 310x250 becomes Custom. Dimensions of -1
    // fall back to the smart banner, which in landscape is the landscape variant.
    const Case cases[] = {
        { "smart banner from the start", Value::object(), false, ads::kAdSizeSmartBannerPortrait },
        { "named", Value { { "adSize", "LEADERBOARD" } }, false, ads::kAdSizeLeaderboard },
        { "medium rectangle", Value { { "adSize", "MEDIUM_RECTANGLE" } }, false, ads::kAdSizeMediumRectangle },
        { "full banner", Value { { "adSize", "FULL_BANNER" } }, false, ads::kAdSizeFullBanner },
        { "skyscraper", Value { { "adSize", "SKYSCRAPER" } }, false, ads::kAdSizeSkyscraper },
        { "unknown name, standard dimensions", Value { { "adSize", "?" }, { "width", 300 }, { "height", 250 } }, false,
            ads::kAdSizeMediumRectangle },
        { "unknown name, custom dimensions", Value { { "adSize", "?" }, { "width", 310 }, { "height", 250 } }, false,
            ads::AdSize { 310, 250, ads::AdSize::Custom } },
        { "unknown name, invalid dimensions", Value { { "adSize", "?" }, { "width", -1 }, { "height", -1 } }, true,
            ads::kAdSizeSmartBannerLandscape },
        { "smart banner named in landscape", Value { { "adSize", "SMART_BANNER" } }, true,
            ads::kAdSizeSmartBannerLandscape },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callOK("removeBanner");
        parent->setFrame(makeRect(0, 0, 320, 480));
        // Initialisation runs again after the portrait frame is set, so it always sees portrait,
        // even in cases that turn to landscape afterwards.
        plugin->pluginInitialize();
        if (c.landscape)
            turnToLandscape();
        // The case is const, so its options are copied before adId is added; without an adId no
        // banner view is made, as a later test shows.
        Value options = c.options;
        options["adId"] = "unit";
        createBanner(options);
        ASSERT_TRUE(bannerView());
        EXPECT_EQ(bannerView()->adSize(), c.expected);
        // The plugin's own record of the size must agree with the view at creation; the smart
        // banner swap test relies on the two diverging later.
        EXPECT_EQ(plugin->adSize(), c.expected); // the settled size is kept
    }
}

TEST_F(AdMobPluginTest, SmartBannerFollowsTheOrientationAtEachLayout)
{
    createBanner(Value { { "adId", "unit" }, { "isTesting", true } });
    // At creation the portrait smart banner is 320x50.
    EXPECT_EQ(bannerView()->adSize(), ads::kAdSizeSmartBannerPortrait);
    EXPECT_EQ(bannerView()->frame().size, (platform::Size { 320, 50 }));
    turnToLandscape();
    // showBanner runs a layout, and it is at this point that the smart banner size is re-chosen
    // for the current orientation.
    callOK("showBanner", Value::array({ 8 }));
    EXPECT_EQ(bannerView()->adSize(), ads::kAdSizeSmartBannerLandscape);
    // In landscape the smart banner is 480x32, laid out at y = 320 - 32 = 288 for position 8.
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 288, 480, 32));
    EXPECT_TRUE(bridge.test.log.containsSubstring("change smart banner to landscape mode"));
    // Only the view's size is swapped; the plugin keeps the size that was requested.
    EXPECT_EQ(plugin->adSize(), ads::kAdSizeSmartBannerPortrait); // the swap leaves the plugin's size

    // Only the parent frame goes back to portrait, while the SDK's screen bounds stay 480x320, and
    // the view still swaps back, so here the choice follows the parent's frame.
    parent->setFrame(makeRect(0, 0, 320, 480));
    callOK("showBanner", Value::array({ 8 }));
    EXPECT_EQ(bannerView()->adSize(), ads::kAdSizeSmartBannerPortrait);
    EXPECT_TRUE(bridge.test.log.containsSubstring("change smart banner to portrait mode"));

    // A fixed size is never swapped.
    callOK("removeBanner");
    // The earlier banner was removed, so this creation builds a new view with a fixed size.
    createBanner(Value { { "adId", "unit" }, { "adSize", "LEADERBOARD" } });
    turnToLandscape();
    callOK("showBanner", Value::array({ 8 }));
    EXPECT_EQ(bannerView()->adSize(), ads::kAdSizeLeaderboard);
}

TEST_F(AdMobPluginTest, BannerViewKindAndSetUp)
{
    // An ad unit id shaped like this one gives a Publisher view, and the "ca-app-pub-" shaped id
    // below gives a Standard one.
    createBanner(Value { { "adId", "/6499/example/banner" } });
    EXPECT_EQ(bannerView()->kind(), ads::BannerView::Kind::Publisher);
    EXPECT_EQ(bannerView()->rootView(), parent);
    // A delegate must be set for the SDK's callbacks to reach the plugin as events.
    EXPECT_TRUE(bannerView()->delegate());
    callOK("removeBanner");
    createBanner(Value { { "adId", "ca-app-pub-1/2" } });
    EXPECT_EQ(bannerView()->kind(), ads::BannerView::Kind::Standard);
}

TEST_F(AdMobPluginTest, RequestContents)
{
    // Plain: nothing but the request.
    createBanner(Value { { "adId", "unit" } });
    // Creating the banner loads it once, so exactly one request exists.
    ASSERT_EQ(bannerView()->requests.size(), 1u);
    const auto plain = bannerView()->requests.back();
    EXPECT_TRUE(plain.testDevices.empty());
    EXPECT_FALSE(plain.extras);
    EXPECT_FALSE(plain.location);

    // Testing, extras (their "trellis" replaced) and a location.
    callOK("setOptions",
        Value::array(
            { Value { { "isTesting", true }, { "adExtras", Value { { "color_bg", "AAAAFF" }, { "trellis", "x" } } },
                { "location", Value::array({ 52.52, 13.405 }) } } }));
    // The options set just before apply to the interstitial prepared afterwards.
    callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter" } } }));
    ASSERT_EQ(interstitialAd()->requests.size(), 1u);
    const auto full = interstitialAd()->requests.back();
    // With isTesting on, the request carries one test device id, the same string that
    // getAdMobDeviceId returns and that the log shows.
    EXPECT_EQ(full.testDevices, std::vector<std::string> { "f2a2b3cdbec14eb8d400ef8d48606d87" });
    EXPECT_EQ(plugin->getAdMobDeviceId(), "f2a2b3cdbec14eb8d400ef8d48606d87");
    EXPECT_TRUE(bridge.test.log.containsSubstring("request.testDevices: f2a2b3cdbec14eb8d400ef8d48606d87"));
    ASSERT_TRUE(full.extras);
    // Page extras pass through unchanged, except "trellis", which is overwritten with "1" whatever
    // the page sent.
    EXPECT_EQ(full.extras->additionalParameters, (Value { { "color_bg", "AAAAFF" }, { "trellis", "1" } }));
    ASSERT_TRUE(full.location);
    EXPECT_EQ(full.location->latitude, 52.52);
    EXPECT_EQ(full.location->longitude, 13.405);
    // The accuracy is not taken from the page; it is always set to the best accuracy.
    EXPECT_EQ(full.location->accuracy, ads::kLocationAccuracyBest);

    // Options without "adExtras" drop them; the location stays.
    callOK("setOptions", Value::array({ Value { { "isTesting", false } } }));
    // A banner with ad unit "unit" was created earlier in this test, so these empty options still
    // end in a banner request, unlike the fresh empty creation in the next test.
    callOK("createBanner", Value::array({ Value::object() }));
    const auto later = bannerView()->requests.back();
    EXPECT_FALSE(later.extras);
    EXPECT_TRUE(later.testDevices.empty());
    EXPECT_TRUE(later.location);
}

TEST_F(AdMobPluginTest, ABannerWithoutAnAdUnitIdFailsAsAnInvalidRequest)
{
    // As the interstitial without one: the call answers, the load fails.
    const std::string invalid = "javascript:trellis.fireDocumentEvent('onAdFailLoad',{'adNetwork':'AdMob','adType':'"
                                "banner','adEvent':'onAdFailLoad','error':0,'reason':'Invalid request: no ad unit id "
                                "was given.'});";
    // This drains events left from setup, so the comparison below sees only this call's failure.
    takeEvents();
    createBanner(Value::object());
    // The failure event is delivered through the main loop, so it is only visible after the loop
    // has run.
    bridge.test.runUntilIdle();
    EXPECT_FALSE(bannerView());
    EXPECT_EQ(takeEvents(), std::vector<std::string> { invalid });
    // The action itself still succeeds; the missing id is reported only through the same failure
    // event.
    callOK("showBanner", Value::array({ 8 }));
    bridge.test.runUntilIdle();
    EXPECT_EQ(takeEvents(), std::vector<std::string> { invalid });
}

TEST_F(AdMobPluginTest, EverySdkCallbackBecomesItsEvent)
{
    // autoShow false keeps receiveAd from laying the banner out, which would otherwise add the
    // resize script to the events.
    createBanner(Value { { "adId", "unit" }, { "autoShow", false } });
    callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter" } } }));
    auto banner = bannerView();
    auto ad = interstitialAd();
    takeEvents();

    struct Case {
        std::function<void()> callback;
        std::string event;
    };
    // The error code and reason given to failToReceiveAd are copied into the event payload; for
    // example, code 2 becomes 'error':2.
    const auto failure = [](const std::string& adType) {
        return "javascript:trellis.fireDocumentEvent('onAdFailLoad',{'adNetwork':'AdMob','adType':'" + adType
            + "','adEvent':'onAdFailLoad','error':2,'reason':'Network error'});";
    };
    // The interstitial's dismissal comes last, because it makes the plugin drop that interstitial.
    const Case cases[] = {
        { [&] { banner->receiveAd(); }, documentEvent("onAdLoaded", "banner") },
        { [&] { banner->failToReceiveAd(2, "Network error"); }, failure("banner") },
        { [&] { banner->willLeaveApplication(); }, documentEvent("onAdLeaveApp", "banner") },
        { [&] { banner->willPresentScreen(); }, documentEvent("onAdPresent", "banner") },
        { [&] { banner->didDismissScreen(); }, documentEvent("onAdDismiss", "banner") },
        { [&] { ad->failToReceiveAd(2, "Network error"); }, failure("interstitial") },
        { [&] { ad->receiveAd(); }, documentEvent("onAdLoaded", "interstitial") },
        { [&] { ad->willPresentScreen(); }, documentEvent("onAdPresent", "interstitial") },
        { [&] { ad->willLeaveApplication(); }, documentEvent("onAdLeaveApp", "interstitial") },
        { [&] { ad->didDismissScreen(); }, documentEvent("onAdDismiss", "interstitial") },
    };
    // The first round calls back inline and the second from another thread; both must yield the
    // same single event once the main loop runs.
    for (bool otherThread : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.event + (otherThread ? " from another thread" : ""));
            // The thread is joined before the loop runs, so whatever it posted is already queued.
            if (otherThread)
                std::thread(c.callback).join();
            else
                c.callback();
            bridge.test.runUntilIdle();
            EXPECT_EQ(takeEvents(), std::vector<std::string> { c.event });
        }
        // The dismissal forgot the interstitial: a new one for the second round.
        EXPECT_FALSE(plugin->interstitial);
        EXPECT_EQ(ad->delegate(), nullptr);
        callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter" } } }));
        ad = interstitialAd();
        takeEvents();
    }
}

TEST_F(AdMobPluginTest, BannerShowsItselfWhenItsAdArrives)
{
    // With the status bar hidden, the laid-out frame reaches the parent's full height: 480 - 50 =
    // 430.
    bridge.test.application.statusBar().setHidden(true);
    createBanner(Value { { "adId", "unit" }, { "position", 8 }, { "adSize", "BANNER" } });
    EXPECT_EQ(bannerView()->superview(), nullptr);
    // The onAdLoaded event is raised at once, but adding the view to the parent waits for a later
    // turn of the loop.
    bannerView()->receiveAd();
    // The event at once, the layout on a later turn with the position read then.
    EXPECT_EQ(bannerView()->superview(), nullptr);
    // The position is changed before the loop runs; the frame below shows that the layout reads
    // the stored position only when it happens.
    plugin->adPosition = 7;
    bridge.test.runUntilIdle();
    EXPECT_EQ(bannerView()->superview(), parent);
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 430, 320, 50));
    EXPECT_EQ(takeEvents(), (std::vector<std::string> { documentEvent("onAdLoaded", "banner"), kResizeScript }));

    // A second ad while visible: the event, no second layout.
    bannerView()->setFrame(makeRect(5, 5, 320, 50));
    bannerView()->receiveAd();
    bridge.test.runUntilIdle();
    EXPECT_EQ(bannerView()->frame(), makeRect(5, 5, 320, 50));
    EXPECT_EQ(takeEvents(), std::vector<std::string> { documentEvent("onAdLoaded", "banner") });

    // Hidden, then an ad arrives: laid out again at the stored position.
    callOK("hideBanner");
    takeEvents();
    bannerView()->receiveAd();
    bridge.test.runUntilIdle();
    EXPECT_EQ(bannerView()->superview(), parent);
    EXPECT_EQ(bannerView()->frame(), makeRect(0, 430, 320, 50));
}

TEST_F(AdMobPluginTest, InterstitialAutoShowAndDismiss)
{
    callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter" }, { "autoShow", true } } }));
    auto ad = interstitialAd();
    ad->receiveAd();
    // Presentation waits for the next turn of the loop, just as the banner layout does.
    EXPECT_TRUE(ad->presentedFrom.empty()); // on the next turn
    bridge.test.runUntilIdle();
    ASSERT_EQ(ad->presentedFrom.size(), 1u);
    ad->willPresentScreen();
    ad->didDismissScreen();
    bridge.test.runUntilIdle();
    EXPECT_EQ(takeEvents(),
        (std::vector<std::string> { documentEvent("onAdLoaded", "interstitial"),
            documentEvent("onAdPresent", "interstitial"), documentEvent("onAdDismiss", "interstitial") }));
    // The dismissal makes the plugin forget the interstitial.
    EXPECT_FALSE(plugin->interstitial);

    // A later show makes, loads and shows a new one.
    callOK("showInterstitial");
    ASSERT_EQ(sdk->interstitials.size(), 2u);
    interstitialAd()->receiveAd();
    bridge.test.runUntilIdle();
    EXPECT_EQ(interstitialAd()->presentedFrom.size(), 1u);
}

TEST_F(AdMobPluginTest, CallbacksAfterDisposalDoNothing)
{
    createBanner(Value { { "adId", "unit" } });
    auto banner = bannerView();
    // A callback from another thread is on its way when the plugin is disposed.
    std::thread([&] { banner->receiveAd(); }).join();
    plugin->dispose();
    bridge.test.runUntilIdle();
    // Disposal clears the banner's delegate and detaches it, and the queued callback then raises
    // no event.
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(banner->delegate(), nullptr);
    EXPECT_EQ(banner->superview(), nullptr);

    // ... or when the host goes away with the plugin: the other thread never
    // held the plugin, so it ends here, on the main thread.
    std::thread([&] { banner->receiveAd(); }).join(); // no delegate any more
    // A weak pointer checks that dropping the host and the test's pointer leaves the plugin with
    // no owner.
    std::weak_ptr<TRLAdMobPlugin> weakPlugin = plugin;
    bridge.host.reset();
    plugin.reset();
    // The plugin is already gone before the loop runs, so no queued work keeps it alive.
    EXPECT_TRUE(weakPlugin.expired());
    // Queued work runs with the plugin gone, and the test expects this to happen without any event
    // being raised.
    bridge.test.runUntilIdle();
}

} // namespace

} // namespace trellis::test
