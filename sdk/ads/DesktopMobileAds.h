// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/loop/MainLoop.h"
#include "platform/ui/Application.h"
#include "sdk/ads/MobileAds.h"

#include <memory>
#include <string>

namespace platform {
class Button;
class Label;
} // namespace platform

namespace ads {

// The mobile-ads SDK of a desktop run. There is no ad network for this
// platform, so it serves test ads the way mobile SDKs do in test mode, drawn
// locally and without any network traffic: a request is answered after a
// short delay; a banner view then shows "Test Ad" and its size, an
// interstitial covers the whole window with "Test Ad" and a close button.
// A request without an ad unit id fails (invalid request). The delegate
// callbacks come on the main thread in the order a mobile SDK makes them.
class DesktopMobileAds final : public MobileAds {
public:
    // Seconds between a request and its answer.
    static constexpr double kAnswerDelaySeconds = 0.3;
    // The user defaults key of the advertising identifier this installation made.
    static constexpr const char* kAdvertisingIdentifierKey = "AdvertisingIdentifier";

    DesktopMobileAds(platform::MainLoop& mainLoop, platform::UserDefaults& defaults, platform::Application& application,
        platform::Log& log);

    std::shared_ptr<BannerView> createBannerView(BannerView::Kind kind, AdSize size) override;
    std::shared_ptr<Interstitial> createInterstitial() override;
    // A random UUID made on first use and kept in the user defaults.
    std::string advertisingIdentifier() override;

private:
    platform::MainLoop& m_mainLoop;
    platform::UserDefaults& m_defaults;
    platform::Application& m_application;
    platform::Log& m_log;
};

// A desktop test banner: after a request is answered it shows "Test Ad" and
// its size across its frame.
class DesktopBannerView final : public BannerView {
public:
    DesktopBannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds,
        platform::MainLoop& mainLoop, platform::Log& log);

    // The text the banner shows once an ad has arrived ("" before).
    std::string shownText() const;

protected:
    void loadRequestImpl(const AdRequest& request) override;
    void adSizeDidChange() override;

private:
    void showTestAd();

    platform::MainLoop& m_mainLoop;
    platform::Log& m_log;
    std::shared_ptr<platform::Label> m_label;
};

// A desktop test interstitial: ready once its request is answered; shown as
// a view over the whole window with a "Close" button, whose tap dismisses it.
class DesktopInterstitial final : public Interstitial {
public:
    DesktopInterstitial(platform::MainLoop& mainLoop, platform::Log& log);

    bool isReady() const override { return m_ready; }
    void presentFromRootViewController(const std::shared_ptr<platform::View>& rootView) override;
    // The view shown over the window while presented.
    const std::shared_ptr<platform::View>& presentedView() const { return m_presented; }
    // Closes the presented ad, as its close button does.
    void dismiss();

protected:
    void loadRequestImpl(const AdRequest& request) override;

private:
    platform::MainLoop& m_mainLoop;
    platform::Log& m_log;
    bool m_requested { false };
    bool m_ready { false };
    std::shared_ptr<platform::View> m_presented;
};

} // namespace ads
