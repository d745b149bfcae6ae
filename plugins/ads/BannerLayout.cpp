// SPDX-License-Identifier: MIT
#include "BannerLayout.h"

#include "platform/ui/View.h"

namespace trellis {

// Keeps the parent's x and width and moves the top edge down by t, so the height shrinks by the
// same amount. For example, bounds (0, 0, 320, 480) with t = 20 give (0, 20, 320, 460).
platform::Rect webViewFrameWithoutBanner(const platform::Rect& parentBounds, double t)
{
    return platform::makeRect(parentBounds.x(), parentBounds.y() + t, parentBounds.width(), parentBounds.height() - t);
}

BannerPlacement layoutBanner(const platform::Rect& parentBounds, platform::Size bannerSize, double t, bool overlap,
    std::int32_t code, std::int32_t posX, std::int32_t posY)
{
    const double sx = parentBounds.x(), sy = parentBounds.y();
    const double sw = parentBounds.width(), sh = parentBounds.height();
    const double bw = bannerSize.width, bh = bannerSize.height;
    BannerPlacement placement;

    // In overlap the banner's coordinates are the web view's, and the web view starts below t.
    // That is why the rows below are measured against sh - t and not against the parent's height.
    if (overlap) {
        placement.insideWebView = true;
        placement.webViewFrame = webViewFrameWithoutBanner(parentBounds, t);
        if (code == AdPositionPosXY) {
            placement.bannerX = posX;
            placement.bannerY = posY;
            return placement;
        }
        const double h = sh - t;
        // Truncating division, in 64 bits so that no code overflows.
        const std::int64_t column = (std::int64_t(code) - 1) % 3;
        const std::int64_t row = (std::int64_t(code) - 1) / 3;
        // Codes outside the grid leave a coordinate unset, and the caller then keeps the banner
        // frame's own value. Code 0 gives column -1 and row 0, so only y is set, to 0. Code 11
        // gives column 1 and row 3, so only x is set, centred.
        if (column == 0)
            placement.bannerX = 0;
        else if (column == 1)
            placement.bannerX = (sw - bw) / 2;
        else if (column == 2)
            placement.bannerX = sw - bw;
        if (row == 0)
            placement.bannerY = 0;
        else if (row == 1)
            placement.bannerY = (h - bh) / 2;
        else if (row == 2)
            placement.bannerY = h - bh;
        return placement;
    }

    // Side by side has no free coordinate to keep, so every code outside 1-9 (0 and 10 included)
    // is laid out as bottom centre.
    if (code < AdPositionTopLeft || code > AdPositionBottomRight)
        code = AdPositionBottomCenter;
    const int column = (code - 1) % 3;
    const int row = (code - 1) / 3;
    double webX = sx, webWidth = sw;
    // The left and right columns give the web view the width beside the banner. The centre column
    // keeps the parent's x and width, so the banner covers the web view there.
    switch (column) {
    case 0:
        placement.bannerX = 0;
        webX = bw;
        webWidth = sw - bw;
        break;
    case 1:
        placement.bannerX = (sw - bw) / 2;
        break;
    default:
        placement.bannerX = sw - bw;
        webX = 0;
        webWidth = sw - bw;
        break;
    }
    double webY = sy, webHeight = sh;
    // With sh = 480, bh = 50 and t = 20, the top row puts the banner at y 20 and the web view at y
    // 70 with height 410. The bottom row puts the banner at 430 and the web view at 20 with height
    // 410. The centre row centres the banner on the full height and leaves the web view alone.
    switch (row) {
    case 0:
        placement.bannerY = t;
        webY = bh + t;
        webHeight = sh - bh - t;
        break;
    case 1:
        placement.bannerY = (sh - bh) / 2;
        break;
    default:
        placement.bannerY = sh - bh;
        webY = t;
        webHeight = sh - bh - t;
        break;
    }
    placement.webViewFrame = platform::makeRect(webX, webY, webWidth, webHeight);
    return placement;
}

// Codes outside 1-9 are treated the same way as in layoutBanner: side by side they become 8. In
// overlap they stay outside the grid and get the top-left anchoring. For example, code 6 maps to
// column 2 (left margin flexible) and row 1 (top and bottom flexible).
std::uint32_t bannerAutoresizingMask(bool overlap, std::int32_t code)
{
    using namespace platform;
    if (!overlap && (code < AdPositionTopLeft || code > AdPositionBottomRight))
        code = AdPositionBottomCenter;
    if (code < AdPositionTopLeft || code > AdPositionBottomRight)
        return AutoresizingFlexibleRightMargin | AutoresizingFlexibleBottomMargin;
    static constexpr std::uint32_t columns[] = { AutoresizingFlexibleRightMargin,
        AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, AutoresizingFlexibleLeftMargin };
    static constexpr std::uint32_t rows[] = { AutoresizingFlexibleBottomMargin,
        AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin, AutoresizingFlexibleTopMargin };
    return columns[(code - 1) % 3] | rows[(code - 1) / 3];
}

float statusBarOffsetFromFrame(const std::optional<platform::Rect>& statusBarFrameInParent)
{
    if (!statusBarFrameInParent)
        return 0;
    const platform::Rect& frame = *statusBarFrameInParent;
    // A bar partly above the parent counts only for its visible part: y -10 and height 30 give 20.
    // A bar at or below the parent's top counts with its full height, and y is not added.
    double offset = frame.y() < 0 ? frame.y() + frame.height() : frame.height();
    float narrowed = static_cast<float>(offset);
    // The offset is narrowed to float first and then floored at 0, so y -40 with height 30 gives 0
    // and not -10.
    return narrowed < 0 ? 0 : narrowed;
}

} // namespace trellis
