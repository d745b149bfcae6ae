// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>

namespace trellis {

// Banner position codes: 0 keeps the stored code, x and y; 1-9 are the
// cells of a 3 x 3 grid, row by row from the top left (column (code - 1)
// mod 3, row (code - 1) div 3); 10 is the stored x and y.
enum AdPositionCode : std::int32_t {
    AdPositionNoChange = 0,
    AdPositionTopLeft = 1,
    AdPositionTopCenter = 2,
    AdPositionTopRight = 3,
    AdPositionLeft = 4,
    AdPositionCenter = 5,
    AdPositionRight = 6,
    AdPositionBottomLeft = 7,
    AdPositionBottomCenter = 8,
    AdPositionBottomRight = 9,
    AdPositionPosXY = 10,
};

// Where one layout puts the banner and the web view.
struct BannerPlacement {
    platform::Rect webViewFrame;
    // The banner's origin: in the web view's coordinates when it lies inside
    // the web view (overlap), else in the parent's. A coordinate that is none
    // stays where the banner's frame has it.
    std::optional<double> bannerX;
    std::optional<double> bannerY;
    bool insideWebView { false };
};

// The web view's frame without a banner beside it: the parent's bounds less
// the status bar offset `t` at the top.
platform::Rect webViewFrameWithoutBanner(const platform::Rect& parentBounds, double t);

// The layout of a banner of `bannerSize` in a parent of `parentBounds`, with
// `t` kept free at the top (the status bar offset when asked for, else 0).
// Overlap: the banner lies in the web view, which takes the parent's bounds
// less `t`; code 10 puts it at (posX, posY), codes whose column or row falls
// outside the grid keep that coordinate. Side by side: the banner lies in the
// parent beside the web view, which gives up the banner's height (top and
// bottom rows) or width (left and right columns); codes outside 1-9 are
// laid out as 8. The code is taken as given (0 is not resolved here).
BannerPlacement layoutBanner(const platform::Rect& parentBounds, platform::Size bannerSize, double t, bool overlap,
    std::int32_t code, std::int32_t posX, std::int32_t posY);

// The autoresizing mask that keeps a banner laid out with this code in its
// place when its parent is resized later (a desktop window resized by the
// user): anchored to the edges of its column and row, centred in the centre
// ones; code 10 (and codes outside the grid in overlap) stay at the top left.
std::uint32_t bannerAutoresizingMask(bool overlap, std::int32_t code);

// The status bar offset from the status bar's frame in the parent's
// coordinates: its height, plus its y when that is negative; never below 0;
// 0 without a (visible) status bar.
float statusBarOffsetFromFrame(const std::optional<platform::Rect>& statusBarFrameInParent);

} // namespace trellis
