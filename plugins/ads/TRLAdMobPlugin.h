// SPDX-License-Identifier: MIT
#pragma once

#include "AdMobMediation.h"
#include "GenericAdPlugin.h"
#include "sdk/ads/MobileAds.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// The AdMob network layer of the advertising plugin: answers the network
// hooks with the mobile-ads SDK's banner views and interstitials, builds ad
// requests from the options, picks the banner's ad size and turns the SDK's
// callbacks into the page's ad events. The plugin object the page's
// advertising actions reach.
//
// The SDK's callbacks reach the plugin's delegate operations on the main
// thread: the SDK is given a forwarding delegate that holds the plugin
// weakly, carries callbacks from other threads to the main thread and drops
// them once the plugin is gone or disposed. The delegate operations
// themselves are called on the main thread.
class TRLAdMobPlugin : public GenericAdPlugin, public ads::BannerViewDelegate, public ads::InterstitialDelegate {
public:
    // With the desktop SDK (local test ads).
    TRLAdMobPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    TRLAdMobPlugin(
        TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView, std::shared_ptr<ads::MobileAds> sdk);
    ~TRLAdMobPlugin() override;

    void pluginInitialize() override;
    std::string getProductShortName() override { return "AdMob"; }
    // The base's options, then "adSize" (a size name), "adExtras" (a
    // dictionary; an options call without it drops the extras) and
    // "location" ([latitude, longitude]).
    void parseOptions(const Value& options) override;
    // Settles the ad size (the invalid size becomes the size for `adWidth` x
    // `adHeight`, and when that is still invalid the smart banner size for
    // the orientation) and makes the banner view: the publisher kind for an
    // ad unit id that begins with "/". Without an ad unit id no view is made.
    std::shared_ptr<platform::View> createAdView(const std::optional<std::string>& adId) override;
    // A smart banner follows the orientation, then the base's layout.
    void doShowBanner(std::int32_t position, std::int32_t x, std::int32_t y) override;
    std::int32_t getAdViewWidth(const std::shared_ptr<platform::View>& view) override;
    std::int32_t getAdViewHeight(const std::shared_ptr<platform::View>& view) override;
    void loadAdView(const std::shared_ptr<platform::View>& view) override;
    void destroyAdView(const std::shared_ptr<platform::View>& view) override;
    std::shared_ptr<void> createInterstitial(const std::optional<std::string>& adId) override;
    void loadInterstitial(const std::shared_ptr<void>& ad) override;
    // Presents a ready interstitial from the host's view; nothing otherwise.
    void doShowInterstitial(const std::shared_ptr<void>& ad) override;
    void destroyInterstitial(const std::shared_ptr<void>& ad) override;

    // "BANNER", "SMART_BANNER" (for the orientation), "MEDIUM_RECTANGLE",
    // "FULL_BANNER", "LEADERBOARD", "SKYSCRAPER"; the invalid size otherwise.
    ads::AdSize adSizeFromString(std::string_view name);
    // Test devices (when testing), the extras with "trellis" = "1" (when
    // there are extras), the mediations, the location (when set).
    ads::AdRequest buildAdRequest(bool forBanner);
    // MD5 of the device's advertising identifier.
    std::string getAdMobDeviceId();

    // --- SDK callbacks --------------------------------------------------------------
    void adViewDidReceiveAd(ads::BannerView& view) override;
    void didFailToReceiveAdWithError(ads::BannerView& view, const ads::AdError& error) override;
    void adViewWillLeaveApplication(ads::BannerView& view) override;
    void adViewWillPresentScreen(ads::BannerView& view) override;
    void adViewDidDismissScreen(ads::BannerView& view) override;
    void didFailToReceiveAdWithError(ads::Interstitial& ad, const ads::AdError& error) override;
    void interstitialDidReceiveAd(ads::Interstitial& ad) override;
    void interstitialWillPresentScreen(ads::Interstitial& ad) override;
    void interstitialDidDismissScreen(ads::Interstitial& ad) override;
    void interstitialWillLeaveApplication(ads::Interstitial& ad) override;

    // --- Properties -------------------------------------------------------------------
    ads::AdSize adSize() const;
    void setAdSize(ads::AdSize size);
    std::optional<Value> adExtras;
    std::map<std::string, std::shared_ptr<AdMobMediation>> mediations;
    bool mLocationSet { false };
    double mLatitude { 0 };
    double mLongitude { 0 };

    const std::shared_ptr<ads::MobileAds>& sdk() const { return m_sdk; }

private:
    class SdkDelegate;
    // The delegate the SDK's banner views and interstitials are given.
    const std::shared_ptr<SdkDelegate>& sdkDelegate();
    std::shared_ptr<platform::View> presentingView();

    std::shared_ptr<ads::MobileAds> m_sdk;
    std::shared_ptr<SdkDelegate> m_sdkDelegate;
    mutable std::mutex m_adSizeMutex;
    ads::AdSize m_adSize { ads::kAdSizeSmartBannerPortrait };
};

} // namespace trellis
