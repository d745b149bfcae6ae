// SPDX-License-Identifier: MIT
#pragma once

#include "sdk/ads/AdRequest.h"
#include "sdk/ads/AdSize.h"
#include "sdk/ads/BannerView.h"

#include <memory>
#include <string>

namespace ads {

// The mobile-ads SDK as the advertising plugin uses it: it makes banner views
// and interstitials and knows the device's advertising identifier. Two
// implementations: FakeMobileAds (tests drive every outcome) and
// DesktopMobileAds (test ads drawn locally, no ad network). Main thread.
class MobileAds {
public:
    virtual ~MobileAds() = default;
    virtual std::shared_ptr<BannerView> createBannerView(BannerView::Kind kind, AdSize size) = 0;
    virtual std::shared_ptr<Interstitial> createInterstitial() = 0;
    // The device's advertising identifier as upper-case UUID text.
    virtual std::string advertisingIdentifier() = 0;
};

} // namespace ads
