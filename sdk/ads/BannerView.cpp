// SPDX-License-Identifier: MIT
#include "sdk/ads/BannerView.h"

namespace ads {

BannerView::BannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds)
    : platform::View(platform::Rect {})
    , m_kind(kind)
    , m_screenBounds(std::move(screenBounds))
{
    setAdSize(size);
}

void BannerView::setAdSize(AdSize size)
{
    m_adSize = size;
    platform::Rect frame = this->frame();
    frame.size = frameSizeFor(size, m_screenBounds ? m_screenBounds() : platform::Rect {});
    setFrame(frame);
    adSizeDidChange();
}

std::shared_ptr<BannerViewDelegate> BannerView::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void BannerView::setDelegate(std::weak_ptr<BannerViewDelegate> delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

void BannerView::notifyDelegate(const std::function<void(BannerViewDelegate&, BannerView&)>& call)
{
    // Held for the call: the delegate may drop its last other reference inside.
    if (auto target = delegate())
        call(*target, *this);
}

std::shared_ptr<InterstitialDelegate> Interstitial::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void Interstitial::setDelegate(std::weak_ptr<InterstitialDelegate> delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}

void Interstitial::notifyDelegate(const std::function<void(InterstitialDelegate&, Interstitial&)>& call)
{
    if (auto target = delegate())
        call(*target, *this);
}

} // namespace ads
