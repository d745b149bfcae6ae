// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"
#include "sdk/ads/AdRequest.h"

namespace trellis {

// Base of mediation adapters that could join every ad request of the AdMob
// layer. None exists in this program; the base does nothing.
class AdMobMediation {
public:
    // The options are not used.
    explicit AdMobMediation(const platform::Value& options = {}) { (void)options; }
    virtual ~AdMobMediation() = default;

    virtual void joinAdRequest(ads::AdRequest&) { }
    virtual void onPause() { }
    virtual void onResume() { }
    virtual void onDestroy() { }
};

} // namespace trellis
