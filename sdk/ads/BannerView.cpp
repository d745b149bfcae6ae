// SPDX-License-Identifier: MIT
#include "sdk/ads/BannerView.h"

namespace ads {

BannerView::BannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds)
    : platform::View(platform::Rect {})
    , m_kind(kind)
    , m_screenBounds(std::move(screenBounds))
{
    // Called from the constructor, so adSizeDidChange runs BannerView's own empty version rather
    // than a subclass override.
    setAdSize(size);
}

void BannerView::setAdSize(AdSize size)
{
    m_adSize = size;
    // Keeps the frame's origin and changes only its size.
    platform::Rect frame = this->frame();
    // Without a bounds function a smart size gets an empty screen: width 0 and height 32.
    frame.size = frameSizeFor(size, m_screenBounds ? m_screenBounds() : platform::Rect {});
    setFrame(frame);
    adSizeDidChange();
}

void BannerView::notifyDelegate(const std::function<void(BannerViewDelegate&, BannerView&)>& call)
{
    // Held for the call: the delegate may drop its last other reference inside.
    if (auto target = delegate())
        call(*target, *this);
}

void Interstitial::notifyDelegate(const std::function<void(InterstitialDelegate&, Interstitial&)>& call)
{
    // Like the banner's version, it holds the delegate for the call and does nothing when there is
    // none.
    if (auto target = delegate())
        call(*target, *this);
}

} // namespace ads
