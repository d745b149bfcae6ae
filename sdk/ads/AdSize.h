// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"

#include <cstdint>

namespace ads {

// An ad size: width and height in points and a kind. Standard and custom
// sizes have fixed dimensions; the two smart banner sizes have none of their
// own and take them from the screen when a banner view is laid out.
struct AdSize {
    enum Kind : std::uint64_t { Standard = 0, Custom = 1, SmartPortrait = 2, SmartLandscape = 3 };

    double width { -1 };
    double height { -1 };
    std::uint64_t kind { Standard };

    // Equal when width, height and kind are all equal.
    bool operator==(const AdSize&) const = default;
};

inline constexpr AdSize kAdSizeInvalid { -1, -1, AdSize::Standard };
inline constexpr AdSize kAdSizeBanner { 320, 50, AdSize::Standard };
inline constexpr AdSize kAdSizeMediumRectangle { 300, 250, AdSize::Standard };
inline constexpr AdSize kAdSizeFullBanner { 468, 60, AdSize::Standard };
inline constexpr AdSize kAdSizeLeaderboard { 728, 90, AdSize::Standard };
inline constexpr AdSize kAdSizeSkyscraper { 120, 600, AdSize::Standard };
inline constexpr AdSize kAdSizeSmartBannerPortrait { 0, 0, AdSize::SmartPortrait };
inline constexpr AdSize kAdSizeSmartBannerLandscape { 0, 0, AdSize::SmartLandscape };

// The standard size of exactly these dimensions when there is one (the
// invalid size counting among them), else a custom size of them.
AdSize adSizeFor(double width, double height);

// The frame size a banner view of this size takes on a screen of these
// bounds: a smart banner is as wide as the screen and 32, 50 or 90 points
// tall for a screen up to 400, up to 720 or more points tall; any other size
// its own width and height (none below 0).
platform::Size frameSizeFor(const AdSize& size, const platform::Rect& screenBounds);

} // namespace ads
