// SPDX-License-Identifier: MIT
#include "sdk/ads/FakeMobileAds.h"

namespace ads {

// Each outcome method reaches the delegate at once on the caller's thread. For banners, these
// methods change no state.
void FakeBannerView::receiveAd()
{
    notifyDelegate([](BannerViewDelegate& delegate, BannerView& view) { delegate.adViewDidReceiveAd(view); });
}

void FakeBannerView::failToReceiveAd(std::int64_t code, std::string description)
{
    // The description is moved into the error, which the delegate receives by reference.
    AdError error { code, std::move(description) };
    notifyDelegate(
        [&](BannerViewDelegate& delegate, BannerView& view) { delegate.didFailToReceiveAdWithError(view, error); });
}

void FakeBannerView::willPresentScreen()
{
    notifyDelegate([](BannerViewDelegate& delegate, BannerView& view) { delegate.adViewWillPresentScreen(view); });
}

void FakeBannerView::didDismissScreen()
{
    notifyDelegate([](BannerViewDelegate& delegate, BannerView& view) { delegate.adViewDidDismissScreen(view); });
}

void FakeBannerView::willLeaveApplication()
{
    notifyDelegate([](BannerViewDelegate& delegate, BannerView& view) { delegate.adViewWillLeaveApplication(view); });
}

void FakeInterstitial::presentFromRootViewController(const std::shared_ptr<platform::View>& rootView)
{
    // When not ready, nothing is recorded. Unlike the desktop interstitial, presenting makes no
    // delegate calls here; the test sends them through willPresentScreen and didDismissScreen.
    if (!ready)
        return;
    ready = false;
    presentedFrom.push_back(rootView);
}

void FakeInterstitial::receiveAd()
{
    // Ready is set before notifying, so the delegate already sees isReady() as true inside
    // interstitialDidReceiveAd.
    ready = true;
    notifyDelegate([](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialDidReceiveAd(ad); });
}

void FakeInterstitial::failToReceiveAd(std::int64_t code, std::string description)
{
    // A failure leaves `ready` as it was.
    AdError error { code, std::move(description) };
    notifyDelegate(
        [&](InterstitialDelegate& delegate, Interstitial& ad) { delegate.didFailToReceiveAdWithError(ad, error); });
}

void FakeInterstitial::willPresentScreen()
{
    notifyDelegate(
        [](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialWillPresentScreen(ad); });
}

void FakeInterstitial::didDismissScreen()
{
    notifyDelegate([](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialDidDismissScreen(ad); });
}

void FakeInterstitial::willLeaveApplication()
{
    notifyDelegate(
        [](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialWillLeaveApplication(ad); });
}

std::shared_ptr<BannerView> FakeMobileAds::createBannerView(BannerView::Kind kind, AdSize size)
{
    // The lambda holds the SDK only weakly, so the views do not keep it alive. Once the SDK is
    // gone, or if it was never owned by a shared_ptr (weak_from_this is then empty), the bounds
    // come back as a default Rect.
    auto view = std::make_shared<FakeBannerView>(kind, size, [weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        return self ? self->screenBounds : platform::Rect {};
    });
    // Each view is kept so that tests can reach it and drive its outcomes.
    bannerViews.push_back(view);
    return view;
}

std::shared_ptr<Interstitial> FakeMobileAds::createInterstitial()
{
    auto interstitial = std::make_shared<FakeInterstitial>();
    interstitials.push_back(interstitial);
    return interstitial;
}

} // namespace ads
