// SPDX-License-Identifier: MIT
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "sdk/ads/DesktopMobileAds.h"
#include "sdk/ads/FakeMobileAds.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::makeRect;

TEST(AdSize, ForDimensionsAndOnTheScreen)
{
    EXPECT_EQ(ads::adSizeFor(320, 50), ads::kAdSizeBanner);
    EXPECT_EQ(ads::adSizeFor(728, 90), ads::kAdSizeLeaderboard);
    EXPECT_EQ(ads::adSizeFor(-1, -1), ads::kAdSizeInvalid);
    EXPECT_EQ(ads::adSizeFor(310, 250), (ads::AdSize { 310, 250, ads::AdSize::Custom }));
    // The two smart banner constants must differ, because frameSizeFor gives them different
    // heights on the same kind of screen.
    EXPECT_NE(ads::kAdSizeSmartBannerPortrait, ads::kAdSizeSmartBannerLandscape);

    // One row per expectation: the ad size asked for, the screen it is laid out on, and the frame
    // size frameSizeFor must return.
    struct Case {
        ads::AdSize size;
        platform::Rect screen;
        platform::Size frame;
    };
    // Smart banners take the screen's width and a height that depends on the screen: 320 wide
    // gives 50, a 480x320 landscape screen gives 32, and 768 wide gives 90. A fixed banner keeps
    // 320x50 on any screen, and the invalid size gives an empty 0x0 frame.
    const Case cases[] = {
        { ads::kAdSizeBanner, makeRect(0, 0, 1024, 768), { 320, 50 } },
        { ads::kAdSizeInvalid, makeRect(0, 0, 1024, 768), { 0, 0 } },
        { ads::kAdSizeSmartBannerPortrait, makeRect(0, 0, 320, 480), { 320, 50 } },
        { ads::kAdSizeSmartBannerLandscape, makeRect(0, 0, 480, 320), { 480, 32 } },
        { ads::kAdSizeSmartBannerPortrait, makeRect(0, 0, 768, 1024), { 768, 90 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ads::frameSizeFor(c.size, c.screen), c.frame);
}

// Records the callbacks of banners and interstitials, in order.
class Recorder final : public ads::BannerViewDelegate, public ads::InterstitialDelegate {
public:
    // Each callback appends one string, so a test can compare the whole ordered history against
    // one vector.
    std::vector<std::string> calls;
    void adViewDidReceiveAd(ads::BannerView&) override { calls.push_back("banner received"); }
    // Banner failures record both the numeric code and the description text, so a test can check
    // the message the SDK gives. Interstitial failures record only the code.
    void didFailToReceiveAdWithError(ads::BannerView&, const ads::AdError& error) override
    {
        calls.push_back("banner failed " + std::to_string(error.code) + " " + error.localizedDescription);
    }
    void interstitialDidReceiveAd(ads::Interstitial&) override { calls.push_back("interstitial received"); }
    void didFailToReceiveAdWithError(ads::Interstitial&, const ads::AdError& error) override
    {
        calls.push_back("interstitial failed " + std::to_string(error.code));
    }
    void interstitialWillPresentScreen(ads::Interstitial&) override { calls.push_back("will present"); }
    void interstitialDidDismissScreen(ads::Interstitial&) override { calls.push_back("did dismiss"); }
};

// Each test gets a fresh TestPlatform whose main loop, defaults, application and log feed the
// desktop SDK. The recorder is a shared_ptr because setDelegate is given one.
class DesktopMobileAdsTest : public ::testing::Test {
protected:
    platform::TestPlatform test;
    // Members are built in declaration order, so test and its parts exist before the SDK is
    // constructed from them.
    ads::DesktopMobileAds sdk { test.mainLoop, test.defaults, test.application, test.log };
    std::shared_ptr<Recorder> recorder { std::make_shared<Recorder>() };
};

// The desktop banner answers only after kAnswerDelaySeconds of platform time. Running until idle
// is not enough, and no ad text appears before the delay has passed.
TEST_F(DesktopMobileAdsTest, BannerShowsATestAdAfterADelay)
{
    // dynamic_pointer_cast gives null if createBannerView returned another kind of view, and
    // ASSERT_TRUE stops the test before any member is used.
    auto banner = std::dynamic_pointer_cast<ads::DesktopBannerView>(
        sdk.createBannerView(ads::BannerView::Kind::Standard, ads::kAdSizeBanner));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->frame(), makeRect(0, 0, 320, 50));
    banner->setDelegate(recorder);
    banner->setAdUnitID("unit");
    banner->loadRequest({});
    // runUntilIdle runs queued work without moving the clock, so the delayed answer must not have
    // fired yet.
    test.runUntilIdle();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(banner->shownText(), "");
    // Advancing by exactly the delay fires the answer: one "banner received" callback, and a
    // single subview filling the banner that reads "Test Ad WxH".
    test.advance(ads::DesktopMobileAds::kAnswerDelaySeconds);
    EXPECT_EQ(recorder->calls, std::vector<std::string> { "banner received" });
    EXPECT_EQ(banner->shownText(), "Test Ad 320x50");
    ASSERT_EQ(banner->subviews().size(), 1u);
    EXPECT_EQ(banner->subviews()[0]->frame(), makeRect(0, 0, 320, 50));

    // A new size shows at once.
    banner->setAdSize(ads::kAdSizeLeaderboard);
    EXPECT_EQ(banner->shownText(), "Test Ad 728x90");
    EXPECT_EQ(banner->subviews()[0]->frame(), makeRect(0, 0, 728, 90));
}

// Without an ad unit id, both kinds of ad fail after the same delay. The banner reports code 0
// with a message, and the interstitial is left not ready.
TEST_F(DesktopMobileAdsTest, RequestsWithoutAnAdUnitIdFail)
{
    auto banner = sdk.createBannerView(ads::BannerView::Kind::Standard, ads::kAdSizeBanner);
    banner->setDelegate(recorder);
    banner->loadRequest({});
    auto ad = sdk.createInterstitial();
    ad->setDelegate(recorder);
    ad->loadRequest({});
    test.advance(ads::DesktopMobileAds::kAnswerDelaySeconds);
    EXPECT_EQ(recorder->calls,
        (std::vector<std::string> {
            "banner failed 0 Invalid request: no ad unit id was given.", "interstitial failed 0" }));
    EXPECT_FALSE(ad->isReady());
}

// Presenting adds an overlay to window as a sibling of host that covers the whole 400x300 window.
// The Close button's action removes it again.
TEST_F(DesktopMobileAdsTest, InterstitialCoversTheWindowUntilClosed)
{
    auto window = platform::View::create(makeRect(0, 0, 400, 300));
    auto host = platform::View::create(makeRect(0, 0, 400, 300));
    window->addSubview(host);
    auto ad = std::static_pointer_cast<ads::DesktopInterstitial>(sdk.createInterstitial());
    ad->setDelegate(recorder);
    ad->setAdUnitID("inter");
    ad->presentFromRootViewController(host); // not ready: nothing
    EXPECT_EQ(window->subviews().size(), 1u);

    ad->loadRequest({});
    test.advance(ads::DesktopMobileAds::kAnswerDelaySeconds);
    ASSERT_TRUE(ad->isReady());
    ad->presentFromRootViewController(host);
    // Presenting uses up the loaded ad, so isReady is false at once, before the overlay is closed.
    EXPECT_FALSE(ad->isReady());
    ASSERT_EQ(window->subviews().size(), 2u);
    // The overlay is the last subview added to window, and presentedView returns that same view.
    auto overlay = window->subviews().back();
    EXPECT_EQ(overlay, ad->presentedView());
    EXPECT_EQ(overlay->frame(), makeRect(0, 0, 400, 300));
    std::shared_ptr<platform::Button> close;
    std::vector<std::string> texts;
    // Labels and buttons are told apart by dynamic casts, and the last Button found is taken as
    // the close control.
    for (const auto& view : overlay->subviews()) {
        if (auto label = std::dynamic_pointer_cast<platform::Label>(view))
            texts.push_back(label->text());
        if (auto button = std::dynamic_pointer_cast<platform::Button>(view))
            close = button;
    }
    EXPECT_EQ(texts, (std::vector<std::string> { "Test Ad", "Interstitial 400x300" }));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->title(), "Close");

    // sendAction returns true when the button had an action. Running it removes the overlay, and
    // "did dismiss" is recorded after "will present".
    EXPECT_TRUE(close->sendAction());
    EXPECT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "interstitial received", "will present", "did dismiss" }));

    // Loaded once only; shown once only.
    ad->loadRequest({});
    test.advance(ads::DesktopMobileAds::kAnswerDelaySeconds);
    EXPECT_FALSE(ad->isReady());
}

// The identifier is 36 characters long, and a second DesktopMobileAds built on the same platform
// parts returns the same value.
TEST_F(DesktopMobileAdsTest, AdvertisingIdentifierIsMadeOnceAndKept)
{
    const std::string identifier = sdk.advertisingIdentifier();
    EXPECT_EQ(identifier.size(), 36u);
    // find_first_of returns npos only when no character from a to f appears anywhere in the
    // identifier.
    EXPECT_EQ(identifier.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(sdk.advertisingIdentifier(), identifier);
    ads::DesktopMobileAds again { test.mainLoop, test.defaults, test.application, test.log };
    EXPECT_EQ(again.advertisingIdentifier(), identifier);
}

// FakeMobileAds keeps each created banner, and its requests, in public vectors. The test drives
// outcomes by calling receiveAd on a recorded view.
TEST(FakeMobileAds, RecordsAndDrivesOutcomes)
{
    auto sdk = std::make_shared<ads::FakeMobileAds>();
    auto recorder = std::make_shared<Recorder>();
    auto banner = sdk->createBannerView(ads::BannerView::Kind::Publisher, ads::kAdSizeSmartBannerPortrait);
    EXPECT_EQ(banner->frame().size, (platform::Size { 320, 50 }));
    // screenBounds is a public field. Smart sizes set after this line are laid out for the 480x320
    // landscape screen, which gives 480x32.
    sdk->screenBounds = makeRect(0, 0, 480, 320);
    banner->setAdSize(ads::kAdSizeSmartBannerLandscape);
    EXPECT_EQ(banner->frame().size, (platform::Size { 480, 32 }));
    banner->setDelegate(recorder);
    banner->loadRequest({});
    ASSERT_EQ(sdk->bannerViews.size(), 1u);
    EXPECT_EQ(sdk->bannerViews[0]->requests.size(), 1u);
    // receiveAd runs on another thread and is joined before the checks, so the recorded call is
    // complete when the test thread reads it.
    std::thread([&] { sdk->bannerViews[0]->receiveAd(); }).join();
    // An empty shared_ptr detaches the recorder from the banner.
    banner->setDelegate({});
    sdk->bannerViews[0]->receiveAd(); // no delegate: nothing
    EXPECT_EQ(recorder->calls, std::vector<std::string> { "banner received" });
}

} // namespace
