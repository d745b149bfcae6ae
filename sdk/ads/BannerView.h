// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/View.h"
#include "sdk/ads/AdRequest.h"
#include "sdk/ads/AdSize.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ads {

class BannerView;

// A weak link to a delegate that callbacks on any thread may read.
template <typename Delegate> class DelegateLink {
public:
    std::shared_ptr<Delegate> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_delegate.lock();
    }
    void set(std::weak_ptr<Delegate> delegate)
    {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
    }

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<Delegate> m_delegate;
};

// What a banner view tells its delegate. Called on the main thread by the
// desktop implementation; a test double may call from any thread.
class BannerViewDelegate {
public:
    virtual void adViewDidReceiveAd(BannerView&) { }
    virtual void didFailToReceiveAdWithError(BannerView&, const AdError&) { }
    // The user tapped the ad and its full-screen content is about to cover the application.
    virtual void adViewWillPresentScreen(BannerView&) { }
    virtual void adViewDidDismissScreen(BannerView&) { }
    virtual void adViewWillLeaveApplication(BannerView&) { }
    virtual ~BannerViewDelegate() = default;
};

// A banner ad view: a view whose frame size follows its ad size. Two kinds,
// the standard one and the publisher banner view (for ad unit ids of an ad
// manager account). Main thread, except that the delegate is read under a
// lock so that callbacks may come from another thread.
class BannerView : public platform::View {
public:
    enum class Kind { Standard, Publisher };

    Kind kind() const { return m_kind; }
    AdSize adSize() const { return m_adSize; }
    // Resizes the frame to the size's dimensions on the current screen.
    void setAdSize(AdSize size);

    const std::string& adUnitID() const { return m_adUnitID; }
    void setAdUnitID(std::string adUnitID) { m_adUnitID = std::move(adUnitID); }
    // The view full-screen content is presented over.
    std::shared_ptr<platform::View> rootView() const { return m_rootView.lock(); }
    void setRootView(std::weak_ptr<platform::View> view) { m_rootView = std::move(view); }

    std::shared_ptr<BannerViewDelegate> delegate() const { return m_delegate.get(); }
    void setDelegate(std::weak_ptr<BannerViewDelegate> delegate) { m_delegate.set(std::move(delegate)); }

    void loadRequest(const AdRequest& request) { loadRequestImpl(request); }

protected:
    // `screenBounds` answers the screen's bounds whenever a smart size needs them.
    BannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds);
    virtual void loadRequestImpl(const AdRequest& request) = 0;
    // After `setAdSize` resized the frame.
    virtual void adSizeDidChange() { }
    // Calls the delegate, if there is one, with this view.
    void notifyDelegate(const std::function<void(BannerViewDelegate&, BannerView&)>& call);

private:
    Kind m_kind;
    AdSize m_adSize;
    std::function<platform::Rect()> m_screenBounds;
    std::string m_adUnitID;
    std::weak_ptr<platform::View> m_rootView;
    DelegateLink<BannerViewDelegate> m_delegate;
};

class Interstitial;

class InterstitialDelegate {
public:
    virtual void interstitialDidReceiveAd(Interstitial&) { }
    virtual void didFailToReceiveAdWithError(Interstitial&, const AdError&) { }
    virtual void interstitialWillPresentScreen(Interstitial&) { }
    virtual void interstitialDidDismissScreen(Interstitial&) { }
    virtual void interstitialWillLeaveApplication(Interstitial&) { }
    virtual ~InterstitialDelegate() = default;
};

// A full-screen ad: made empty, given a delegate and an ad unit id, loaded
// once, shown once when ready. Main thread, with the delegate rule of
// BannerView.
class Interstitial : public std::enable_shared_from_this<Interstitial> {
public:
    virtual ~Interstitial() = default;

    const std::string& adUnitID() const { return m_adUnitID; }
    void setAdUnitID(std::string adUnitID) { m_adUnitID = std::move(adUnitID); }
    std::shared_ptr<InterstitialDelegate> delegate() const { return m_delegate.get(); }
    void setDelegate(std::weak_ptr<InterstitialDelegate> delegate) { m_delegate.set(std::move(delegate)); }

    void loadRequest(const AdRequest& request) { loadRequestImpl(request); }
    // An ad has arrived and has not been shown yet.
    virtual bool isReady() const = 0;
    // Shows the ad over the whole window that `rootView` is in; nothing when not ready.
    virtual void presentFromRootViewController(const std::shared_ptr<platform::View>& rootView) = 0;

protected:
    Interstitial() = default;
    virtual void loadRequestImpl(const AdRequest& request) = 0;
    void notifyDelegate(const std::function<void(InterstitialDelegate&, Interstitial&)>& call);

private:
    std::string m_adUnitID;
    DelegateLink<InterstitialDelegate> m_delegate;
};

} // namespace ads
