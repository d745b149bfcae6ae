// SPDX-License-Identifier: MIT
#pragma once

#include "sdk/ads/MobileAds.h"

#include <memory>
#include <string>
#include <vector>

namespace ads {

// Test double of a banner view: records the requests it loads; the test
// calls the outcome methods, on the main thread or on any other, and each
// reaches the delegate at once on the calling thread.
class FakeBannerView final : public BannerView {
public:
    FakeBannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds)
        : BannerView(kind, size, std::move(screenBounds))
    {
    }

    std::vector<AdRequest> requests;

    void receiveAd();
    void failToReceiveAd(std::int64_t code, std::string description);
    void willPresentScreen();
    void didDismissScreen();
    void willLeaveApplication();

protected:
    void loadRequestImpl(const AdRequest& request) override { requests.push_back(request); }
};

// Test double of an interstitial: `receiveAd` makes it ready; presenting a
// ready one records the view and makes it used (no longer ready).
class FakeInterstitial final : public Interstitial {
public:
    std::vector<AdRequest> requests;
    std::vector<std::shared_ptr<platform::View>> presentedFrom;
    bool ready { false };

    bool isReady() const override { return ready; }
    void presentFromRootViewController(const std::shared_ptr<platform::View>& rootView) override;

    void receiveAd();
    void failToReceiveAd(std::int64_t code, std::string description);
    void willPresentScreen();
    void didDismissScreen();
    void willLeaveApplication();

protected:
    void loadRequestImpl(const AdRequest& request) override { requests.push_back(request); }
};

// Test double of the SDK: keeps every banner view and interstitial it made,
// in order, and answers a fixed advertising identifier. Made with make_shared
// (its views read `screenBounds` through a weak link).
class FakeMobileAds final : public MobileAds, public std::enable_shared_from_this<FakeMobileAds> {
public:
    std::string identifier { "6D92078A-8246-4BA4-AE5B-76104861E7DC" };
    platform::Rect screenBounds { { 0, 0 }, { 320, 480 } };
    std::vector<std::shared_ptr<FakeBannerView>> bannerViews;
    std::vector<std::shared_ptr<FakeInterstitial>> interstitials;

    std::shared_ptr<BannerView> createBannerView(BannerView::Kind kind, AdSize size) override;
    std::shared_ptr<Interstitial> createInterstitial() override;
    std::string advertisingIdentifier() override { return identifier; }
};

} // namespace ads
