// SPDX-License-Identifier: MIT
#include "sdk/ads/AdSize.h"

#include <algorithm>

namespace ads {

AdSize adSizeFor(double width, double height)
{
    // Dimensions are compared exactly. Since the invalid size is listed, (-1, -1) gives
    // kAdSizeInvalid rather than a custom size; the smart sizes are not listed, so (0, 0) gives a
    // custom 0×0 size.
    for (const AdSize& standard : { kAdSizeInvalid, kAdSizeBanner, kAdSizeMediumRectangle, kAdSizeFullBanner,
             kAdSizeLeaderboard, kAdSizeSkyscraper }) {
        if (standard.width == width && standard.height == height)
            return standard;
    }
    return AdSize { width, height, AdSize::Custom };
}

platform::Size frameSizeFor(const AdSize& size, const platform::Rect& screenBounds)
{
    if (size.kind == AdSize::SmartPortrait || size.kind == AdSize::SmartLandscape) {
        double screenHeight = screenBounds.height();
        // For example, a screen 568 points tall gives a 50-point banner.
        double height = screenHeight <= 400 ? 32 : screenHeight <= 720 ? 50 : 90;
        return { std::max(0.0, screenBounds.width()), height };
    }
    // Negative dimensions, such as the invalid size's -1, become 0.
    return { std::max(0.0, size.width), std::max(0.0, size.height) };
}

} // namespace ads
