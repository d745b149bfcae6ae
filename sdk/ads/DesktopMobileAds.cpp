// SPDX-License-Identifier: MIT
#include "sdk/ads/DesktopMobileAds.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glib.h>
#include <string>

namespace ads {

namespace {

// Rounds each dimension to the nearest whole number and joins the two with "x"; for example, a
// 320.4 by 49.6 size gives "320x50".
std::string sizeText(platform::Size size)
{
    return std::to_string(static_cast<long long>(std::lround(size.width))) + "x"
        + std::to_string(static_cast<long long>(std::lround(size.height)));
}

} // namespace

DesktopMobileAds::DesktopMobileAds(platform::MainLoop& mainLoop, platform::UserDefaults& defaults,
    platform::Application& application, platform::Log& log)
    : m_mainLoop(mainLoop)
    , m_defaults(defaults)
    , m_application(application)
    , m_log(log)
{
}

std::shared_ptr<BannerView> DesktopMobileAds::createBannerView(BannerView::Kind kind, AdSize size)
{
    // The lambda captures only the application, by reference, so the application must outlive the
    // banner; it reads the main screen's interface bounds each time it is called, so later screen
    // changes are seen.
    platform::Application& application = m_application;
    return std::make_shared<DesktopBannerView>(
        kind, size, [&application] { return application.mainScreen().interfaceBounds(); }, m_mainLoop, m_log);
}

std::shared_ptr<Interstitial> DesktopMobileAds::createInterstitial()
{
    return std::make_shared<DesktopInterstitial>(m_mainLoop, m_log);
}

std::string DesktopMobileAds::advertisingIdentifier()
{
    // The identifier is made once and then always read back from the user defaults, so every later
    // call and every later run return the same text.
    if (auto stored = m_defaults.string(kAdvertisingIdentifierKey))
        return *stored;
    // g_uuid_string_random returns a newly allocated string; it is copied into the std::string
    // before g_free releases it.
    gchar* random = g_uuid_string_random();
    std::string identifier = random;
    g_free(random);
    // Upper-cases the UUID as MobileAds promises. The cast to unsigned char keeps std::toupper
    // defined for every byte; only the hex letters change, and digits and hyphens stay as they
    // are.
    std::transform(identifier.begin(), identifier.end(), identifier.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The identifier is stored and synchronized before it is returned, so a second call finds it
    // in the defaults instead of making a new one.
    m_defaults.set(kAdvertisingIdentifierKey, identifier);
    m_defaults.synchronize();
    return identifier;
}

// --- Banner ----------------------------------------------------------------------------

DesktopBannerView::DesktopBannerView(Kind kind, AdSize size, std::function<platform::Rect()> screenBounds,
    platform::MainLoop& mainLoop, platform::Log& log)
    : BannerView(kind, size, std::move(screenBounds))
    , m_mainLoop(mainLoop)
    , m_log(log)
{
}

std::string DesktopBannerView::shownText() const
{
    // The label is created only by showTestAd, so the text stays empty until the first successful
    // answer.
    return m_label ? m_label->text() : std::string();
}

void DesktopBannerView::loadRequestImpl(const AdRequest&)
{
    // The task holds the banner only weakly, so a banner released during the delay is not kept
    // alive; the task then does nothing. weak_from_this yields a View pointer, which is cast back
    // to the banner type.
    std::weak_ptr<platform::View> weakSelf = weak_from_this();
    m_mainLoop.postAfter(DesktopMobileAds::kAnswerDelaySeconds, [weakSelf] {
        auto self = std::static_pointer_cast<DesktopBannerView>(weakSelf.lock());
        if (!self)
            return;
        // The ad unit ID is read when the answer fires, not when the request was made, so an ID
        // set during the delay still counts.
        if (self->adUnitID().empty()) {
            AdError error { kAdErrorInvalidRequest, kMissingAdUnitIdText };
            self->notifyDelegate([&](BannerViewDelegate& delegate, BannerView& view) {
                delegate.didFailToReceiveAdWithError(view, error);
            });
            return;
        }
        // The ad is drawn before the delegate hears of it, so a delegate that reads shownText or
        // the banner's subviews already sees the test ad.
        self->showTestAd();
        self->notifyDelegate([](BannerViewDelegate& delegate, BannerView& view) { delegate.adViewDidReceiveAd(view); });
    });
}

// Each call logs the ad, repaints the background, creates the label on the first call only, then
// fits the label to the current bounds and rewrites its text from the current frame size.
void DesktopBannerView::showTestAd()
{
    m_log.format("Test ad shown for ad unit {} ({}).", adUnitID(), sizeText(frame().size));
    setBackgroundColor({ 0.18, 0.49, 0.2, 1 });
    // Reusing the one label keeps repeated loads or size changes from stacking labels on top of
    // each other.
    if (!m_label) {
        m_label = platform::Label::create(bounds());
        m_label->setTextAlignment(platform::TextAlignment::Center);
        m_label->setTextColor(platform::Color::white());
        m_label->setFontSize(15);
        m_label->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
        addSubview(m_label);
    }
    // The frame is reset even for an existing label so that, after a size change, it matches the
    // new bounds exactly; autoresizing alone would only scale it.
    m_label->setFrame(bounds());
    // For example, a 320 by 50 frame shows "Test Ad 320x50".
    m_label->setText("Test Ad " + sizeText(frame().size));
}

void DesktopBannerView::adSizeDidChange()
{
    // The banner is redrawn only once an ad has been shown; a size change before the first answer
    // leaves it blank.
    if (m_label)
        showTestAd();
}

// --- Interstitial --------------------------------------------------------------------------

DesktopInterstitial::DesktopInterstitial(platform::MainLoop& mainLoop, platform::Log& log)
    : m_mainLoop(mainLoop)
    , m_log(log)
{
}

void DesktopInterstitial::loadRequestImpl(const AdRequest&)
{
    // An interstitial is loaded once; a new one serves the next ad.
    if (std::exchange(m_requested, true)) {
        // A repeated request only logs. It posts no answer and makes no delegate call, so the
        // first request's answer is the only one this object ever gets.
        m_log.write("An interstitial is loaded only once: make a new one for the next ad.");
        return;
    }
    // As with the banner, a weak pointer lets an interstitial that is dropped during the delay be
    // destroyed; the pending answer then does nothing.
    std::weak_ptr<Interstitial> weakSelf = weak_from_this();
    m_mainLoop.postAfter(DesktopMobileAds::kAnswerDelaySeconds, [weakSelf] {
        auto self = std::static_pointer_cast<DesktopInterstitial>(weakSelf.lock());
        if (!self)
            return;
        if (self->adUnitID().empty()) {
            AdError error { kAdErrorInvalidRequest, kMissingAdUnitIdText };
            self->notifyDelegate([&](InterstitialDelegate& delegate, Interstitial& ad) {
                delegate.didFailToReceiveAdWithError(ad, error);
            });
            return;
        }
        // Ready is set before the delegate is told, so a delegate that checks isReady or presents
        // from inside interstitialDidReceiveAd succeeds.
        self->m_ready = true;
        self->notifyDelegate(
            [](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialDidReceiveAd(ad); });
    });
}

void DesktopInterstitial::presentFromRootViewController(const std::shared_ptr<platform::View>& rootView)
{
    // A call that is not ready or has no root view only logs: no delegate callback and no state
    // change.
    if (!m_ready || !rootView) {
        m_log.write("The interstitial is not ready: nothing to show.");
        return;
    }
    // Clearing ready first means one load allows one showing; a second present call logs and
    // returns.
    m_ready = false;
    // Climbs the superview chain to the topmost view, so the overlay covers the whole window and
    // not just the root view passed in.
    auto window = rootView;
    while (auto parent = window->superview())
        window = parent;

    // interstitialWillPresentScreen comes before the overlay is added, the order the delegate
    // expects.
    notifyDelegate(
        [](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialWillPresentScreen(ad); });

    const platform::Rect bounds = window->bounds();
    auto overlay = platform::View::create(bounds);
    overlay->setBackgroundColor({ 0.1, 0.1, 0.12, 1 });
    overlay->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    // With all four margins flexible, the labels keep their place around the window's middle when
    // the window is resized.
    const std::uint32_t centred = platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleRightMargin
        | platform::AutoresizingFlexibleTopMargin | platform::AutoresizingFlexibleBottomMargin;

    // The 48-tall title spans height/2-40 to height/2+8, and the detail line starts 4 points below
    // it; for example, in a 600-tall window the title covers 260–308 and the detail 312–336.
    auto title
        = platform::Label::create(platform::makeRect(0, bounds.height() / 2 - 40, bounds.width(), 48), "Test Ad");
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setTextColor(platform::Color::white());
    title->setFontSize(36);
    title->setAutoresizingMask(platform::AutoresizingFlexibleWidth | centred);
    overlay->addSubview(title);

    auto detail = platform::Label::create(
        platform::makeRect(0, bounds.height() / 2 + 12, bounds.width(), 24), "Interstitial " + sizeText(bounds.size));
    detail->setTextAlignment(platform::TextAlignment::Center);
    detail->setTextColor({ 0.8, 0.8, 0.8, 1 });
    detail->setFontSize(15);
    detail->setAutoresizingMask(platform::AutoresizingFlexibleWidth | centred);
    overlay->addSubview(detail);

    // An 80 by 36 button with its right edge 16 points in from the window's right edge (x =
    // width-16-80) and its top 16 from the top. The flexible left and bottom margins keep it
    // pinned to the top-right corner on resize.
    auto close = platform::Button::create(platform::makeRect(bounds.width() - 96, 16, 80, 36), "Close");
    close->setTitleColor(platform::Color::white());
    close->setBackgroundColor({ 0.3, 0.3, 0.34, 1 });
    close->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleBottomMargin);
    std::weak_ptr<Interstitial> weakSelf = weak_from_this();
    std::weak_ptr<platform::View> weakOverlay = overlay;
    // Both captures are weak because the interstitial owns the overlay through m_presented, and
    // the overlay owns the button and its action; a strong capture would make a cycle. If the
    // interstitial is gone, the overlay removes itself and no delegate call is made.
    close->setAction([weakSelf, weakOverlay] {
        if (auto self = std::static_pointer_cast<DesktopInterstitial>(weakSelf.lock()))
            self->dismiss();
        else if (auto shown = weakOverlay.lock())
            shown->removeFromSuperview(); // the ad was dropped while shown
    });
    overlay->addSubview(close);

    window->addSubview(overlay);
    // Keeping the overlay lets dismiss remove it and presentedView expose it.
    m_presented = overlay;
    m_log.format("Test interstitial shown for ad unit {}.", adUnitID());
}

void DesktopInterstitial::dismiss()
{
    // Taking the overlay out before removing it makes a second dismiss, or a second tap, a no-op,
    // so interstitialDidDismissScreen fires only once per showing.
    auto overlay = std::exchange(m_presented, nullptr);
    if (!overlay)
        return;
    overlay->removeFromSuperview();
    notifyDelegate([](InterstitialDelegate& delegate, Interstitial& ad) { delegate.interstitialDidDismissScreen(ad); });
}

} // namespace ads
