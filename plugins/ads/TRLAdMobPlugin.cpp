// SPDX-License-Identifier: MIT
#include "TRLAdMobPlugin.h"

#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "platform/ui/View.h"
#include "sdk/ads/DesktopMobileAds.h"

#include <utility>

namespace trellis {

namespace {

// Turns the SDK's reference into an owning pointer of the banner type. `shared_from_this` needs
// the view to be owned by a shared_ptr already. The result keeps the banner alive until a posted
// callback has run.
std::shared_ptr<ads::BannerView> holdView(ads::BannerView& view)
{
    return std::static_pointer_cast<ads::BannerView>(view.shared_from_this());
}

// Fits the SDK's error code into the 32-bit code the page's error event carries.
std::int32_t errorCode(const ads::AdError& error)
{
    return TRLClampToInt32(error.code);
}

} // namespace

// What the SDK holds as the delegate of the plugin's ads: it refers to the
// plugin weakly and brings every callback to the main thread, where the
// plugin handles it while it lives and is not disposed. Off the main thread
// it never takes hold of the plugin, so the plugin never ends there.
class TRLAdMobPlugin::SdkDelegate final : public ads::BannerViewDelegate, public ads::InterstitialDelegate {
public:
    // The plugin is held weakly, so the SDK's hold on this delegate never keeps the plugin alive.
    // The main loop is held by reference, so it must outlive this delegate.
    SdkDelegate(std::weak_ptr<TRLPlugin> plugin, platform::MainLoop& mainLoop)
        : m_plugin(std::move(plugin))
        , m_mainLoop(mainLoop)
    {
    }

    // Each forwarder captures an owning reference to the ad, so the object still exists when a
    // posted call reaches the plugin's operation of the same name.
    void adViewDidReceiveAd(ads::BannerView& view) override
    {
        deliver([held = holdView(view)](TRLAdMobPlugin& plugin) { plugin.adViewDidReceiveAd(*held); });
    }
    void didFailToReceiveAdWithError(ads::BannerView& view, const ads::AdError& error) override
    {
        // The error is captured by value because the SDK's reference need not outlive a call
        // posted to the main loop.
        deliver([held = holdView(view), error](
                    TRLAdMobPlugin& plugin) { plugin.didFailToReceiveAdWithError(*held, error); });
    }
    void adViewWillPresentScreen(ads::BannerView& view) override
    {
        deliver([held = holdView(view)](TRLAdMobPlugin& plugin) { plugin.adViewWillPresentScreen(*held); });
    }
    void adViewDidDismissScreen(ads::BannerView& view) override
    {
        deliver([held = holdView(view)](TRLAdMobPlugin& plugin) { plugin.adViewDidDismissScreen(*held); });
    }
    void adViewWillLeaveApplication(ads::BannerView& view) override
    {
        deliver([held = holdView(view)](TRLAdMobPlugin& plugin) { plugin.adViewWillLeaveApplication(*held); });
    }
    void interstitialDidReceiveAd(ads::Interstitial& ad) override
    {
        // The interstitial's `shared_from_this` is used as it is, without the cast the banner
        // needs.
        deliver([held = ad.shared_from_this()](TRLAdMobPlugin& plugin) { plugin.interstitialDidReceiveAd(*held); });
    }
    void didFailToReceiveAdWithError(ads::Interstitial& ad, const ads::AdError& error) override
    {
        deliver([held = ad.shared_from_this(), error](
                    TRLAdMobPlugin& plugin) { plugin.didFailToReceiveAdWithError(*held, error); });
    }
    void interstitialWillPresentScreen(ads::Interstitial& ad) override
    {
        deliver(
            [held = ad.shared_from_this()](TRLAdMobPlugin& plugin) { plugin.interstitialWillPresentScreen(*held); });
    }
    void interstitialDidDismissScreen(ads::Interstitial& ad) override
    {
        deliver([held = ad.shared_from_this()](TRLAdMobPlugin& plugin) { plugin.interstitialDidDismissScreen(*held); });
    }
    void interstitialWillLeaveApplication(ads::Interstitial& ad) override
    {
        deliver(
            [held = ad.shared_from_this()](TRLAdMobPlugin& plugin) { plugin.interstitialWillLeaveApplication(*held); });
    }

private:
    // The weak plugin is locked inside `run`, at the moment it executes, not when the SDK calls.
    // On the main thread, `run` executes before `deliver` returns; from any other thread it waits
    // in the main loop's queue.
    void deliver(std::function<void(TRLAdMobPlugin&)> call)
    {
        auto run = [weakPlugin = m_plugin, call = std::move(call)] {
            // The static cast holds because `m_plugin` always comes from this plugin's own
            // `weak_from_this` in `sdkDelegate`.
            auto plugin = std::static_pointer_cast<TRLAdMobPlugin>(weakPlugin.lock());
            // A callback that was queued before `dispose` arrives after it and is dropped here.
            if (plugin && !plugin->isDisposed())
                call(*plugin);
        };
        if (m_mainLoop.isMainThread())
            run();
        else
            m_mainLoop.post(std::move(run));
    }

    std::weak_ptr<TRLPlugin> m_plugin;
    platform::MainLoop& m_mainLoop;
};

// Made on first use rather than in the constructor, because `weak_from_this` is empty while the
// constructor runs. One instance is then shared by every banner and interstitial of this plugin.
const std::shared_ptr<TRLAdMobPlugin::SdkDelegate>& TRLAdMobPlugin::sdkDelegate()
{
    if (!m_sdkDelegate)
        m_sdkDelegate = std::make_shared<SdkDelegate>(weak_from_this(), runtime().platform().mainLoop);
    return m_sdkDelegate;
}

// Delegates to the three-argument form with a desktop SDK built from the runtime platform's main
// loop, defaults, application and log.
TRLAdMobPlugin::TRLAdMobPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLAdMobPlugin(runtime, std::move(webView),
        std::make_shared<ads::DesktopMobileAds>(
            runtime.platform().mainLoop, runtime.platform().defaults, runtime.platform().application, runtime.log()))
{
}

TRLAdMobPlugin::TRLAdMobPlugin(
    TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView, std::shared_ptr<ads::MobileAds> sdk)
    : GenericAdPlugin(runtime, std::move(webView))
    , m_sdk(std::move(sdk))
{
}

TRLAdMobPlugin::~TRLAdMobPlugin()
{
    // This layer's hooks clear the delegates while they still can be called.
    releaseAds();
}

// The base initializes first; then this layer resets its own state. The smart-banner size is fixed
// for the orientation at this moment, and mediations and location are cleared.
void TRLAdMobPlugin::pluginInitialize()
{
    GenericAdPlugin::pluginInitialize();
    setAdSize(adSizeFromString("SMART_BANNER"));
    mediations.clear();
    mLocationSet = false;
    mLatitude = 0;
    mLongitude = 0;
}

// `m_adSizeMutex` guards every read and write of `m_adSize`, so a reader never sees a size
// half-written by `setAdSize`.
ads::AdSize TRLAdMobPlugin::adSize() const
{
    std::lock_guard lock(m_adSizeMutex);
    return m_adSize;
}

void TRLAdMobPlugin::setAdSize(ads::AdSize size)
{
    std::lock_guard lock(m_adSizeMutex);
    m_adSize = size;
}

// The base always parses first, even when `options` is not an object, in which case this layer
// changes nothing.
void TRLAdMobPlugin::parseOptions(const Value& options)
{
    GenericAdPlugin::parseOptions(options);
    if (!options.is_object())
        return;
    // A non-string "adSize" is ignored. An unknown name stores the invalid size, which
    // `createAdView` settles later.
    if (auto found = options.find("adSize"); found != options.end() && found->is_string())
        setAdSize(adSizeFromString(found->get_ref<const std::string&>()));
    // A missing "adExtras" key drops the extras. A present key that is not an object leaves the
    // earlier extras in place.
    if (auto found = options.find("adExtras"); found == options.end())
        adExtras.reset();
    else if (found->is_object())
        adExtras = *found;
    // The location needs an array whose first two items are numbers; further items are ignored.
    // Anything else keeps the previous location and flag. For example, [48.8, 2.3] gives latitude
    // 48.8 and longitude 2.3.
    if (auto found = options.find("location"); found != options.end() && found->is_array() && found->size() >= 2
        && (*found)[0].is_number() && (*found)[1].is_number()) {
        mLatitude = (*found)[0].get<double>();
        mLongitude = (*found)[1].get<double>();
        mLocationSet = true;
    }
}

// Names match exactly and by case, so "banner" yields the invalid size. "SMART_BANNER" is resolved
// against the orientation at call time; `doShowBanner` handles a later rotation.
ads::AdSize TRLAdMobPlugin::adSizeFromString(std::string_view name)
{
    if (name == "BANNER")
        return ads::kAdSizeBanner;
    if (name == "SMART_BANNER")
        return isLandscape() ? ads::kAdSizeSmartBannerLandscape : ads::kAdSizeSmartBannerPortrait;
    if (name == "MEDIUM_RECTANGLE")
        return ads::kAdSizeMediumRectangle;
    if (name == "FULL_BANNER")
        return ads::kAdSizeFullBanner;
    if (name == "LEADERBOARD")
        return ads::kAdSizeLeaderboard;
    if (name == "SKYSCRAPER")
        return ads::kAdSizeSkyscraper;
    return ads::kAdSizeInvalid;
}

// Without an SDK, the hash is taken of an empty text.
std::string TRLAdMobPlugin::getAdMobDeviceId()
{
    return md5(m_sdk ? m_sdk->advertisingIdentifier() : std::string());
}

// The request is filled in a fixed order: test devices, extras, mediations, then location.
ads::AdRequest TRLAdMobPlugin::buildAdRequest(bool)
{
    ads::AdRequest request;
    if (isTesting) {
        std::string deviceId = getAdMobDeviceId();
        request.testDevices = { deviceId };
        runtime().log().format("request.testDevices: {}", deviceId);
    }
    if (adExtras) {
        ads::AdNetworkExtras extras;
        extras.additionalParameters = *adExtras;
        // The "trellis" key is set after the page's extras are copied in, so it replaces any
        // "trellis" value the page gave.
        extras.additionalParameters["trellis"] = "1";
        request.registerAdNetworkExtras(std::move(extras));
    }
    // `std::map` iterates by name, so mediations join the request in name order. Empty entries are
    // skipped.
    for (const auto& [name, mediation] : mediations) {
        if (mediation)
            mediation->joinAdRequest(request);
    }
    if (mLocationSet)
        request.setLocation(mLatitude, mLongitude, ads::kLocationAccuracyBest);
    return request;
}

// With no view controller there is no presenting view, and banners and interstitials get a null
// root.
std::shared_ptr<platform::View> TRLAdMobPlugin::presentingView()
{
    auto controller = getViewController();
    return controller ? controller->view() : nullptr;
}

// Example: options with "adSize":"CUSTOM" store the invalid size. The size is then tried from
// `adWidth` x `adHeight`, and if that is still invalid, the smart banner for the orientation is
// used. The settled size is written back, so later reads see it.
std::shared_ptr<platform::View> TRLAdMobPlugin::createAdView(const std::optional<std::string>& adId)
{
    if (!adId || adId->empty()) {
        // Declined as the SDK declines an interstitial without one: the page
        // hears it as an invalid request.
        log("No banner without an ad unit id: give \"adId\" in the options.");
        fireAdErrorEvent(
            "onAdFailLoad", static_cast<std::int32_t>(ads::kAdErrorInvalidRequest), ads::kMissingAdUnitIdText, "banner");
        return nullptr;
    }
    // Without an SDK, no view is made and no event is fired.
    if (!m_sdk)
        return nullptr;
    ads::AdSize size = adSize();
    if (size == ads::kAdSizeInvalid)
        size = ads::adSizeFor(adWidth, adHeight);
    if (size == ads::kAdSizeInvalid)
        size = isLandscape() ? ads::kAdSizeSmartBannerLandscape : ads::kAdSizeSmartBannerPortrait;
    setAdSize(size);
    // For example, an id "/123/home" makes a publisher banner, and an id without a leading "/"
    // makes a standard one.
    const auto kind = adId->front() == '/' ? ads::BannerView::Kind::Publisher : ads::BannerView::Kind::Standard;
    auto view = m_sdk->createBannerView(kind, size);
    if (!view)
        return nullptr;
    // The root view and delegate are set before the ad unit id, so the view is fully wired before
    // anything is loaded.
    view->setRootView(presentingView());
    view->setDelegate(sdkDelegate());
    view->setAdUnitID(*adId);
    return view;
}

// Only smart banners are switched, and only when their size disagrees with the current
// orientation. Fixed sizes, and banners that are not `BannerView`s, go straight to the base
// layout.
void TRLAdMobPlugin::doShowBanner(std::int32_t position, std::int32_t x, std::int32_t y)
{
    if (auto view = std::dynamic_pointer_cast<ads::BannerView>(banner)) {
        const bool landscape = isLandscape();
        const ads::AdSize current = view->adSize();
        if (landscape && current == ads::kAdSizeSmartBannerPortrait) {
            if (isTesting)
                log("change smart banner to landscape mode");
            view->setAdSize(ads::kAdSizeSmartBannerLandscape);
        } else if (!landscape && current == ads::kAdSizeSmartBannerLandscape) {
            if (isTesting)
                log("change smart banner to portrait mode");
            view->setAdSize(ads::kAdSizeSmartBannerPortrait);
        }
    }
    GenericAdPlugin::doShowBanner(position, x, y);
}

// The frame width is truncated by the cast and then clamped, so 320.7 becomes 320. A null view
// gives 0.
std::int32_t TRLAdMobPlugin::getAdViewWidth(const std::shared_ptr<platform::View>& view)
{
    return view ? TRLClampToInt32(static_cast<std::int64_t>(view->frame().width())) : 0;
}

std::int32_t TRLAdMobPlugin::getAdViewHeight(const std::shared_ptr<platform::View>& view)
{
    return view ? TRLClampToInt32(static_cast<std::int64_t>(view->frame().height())) : 0;
}

// Views that are not `BannerView`s are not loaded.
void TRLAdMobPlugin::loadAdView(const std::shared_ptr<platform::View>& view)
{
    if (auto bannerView = std::dynamic_pointer_cast<ads::BannerView>(view))
        bannerView->loadRequest(buildAdRequest(true));
}

// The view leaves the view tree first. A banner also gives up the forwarding delegate, so its
// later SDK callbacks no longer reach this plugin.
void TRLAdMobPlugin::destroyAdView(const std::shared_ptr<platform::View>& view)
{
    if (!view)
        return;
    view->removeFromSuperview();
    if (auto bannerView = std::dynamic_pointer_cast<ads::BannerView>(view))
        bannerView->setDelegate({});
}

// The ad is returned type-erased. The other interstitial hooks cast it back to
// `ads::Interstitial`, so they must only be given pointers made here. A missing id is passed to
// the SDK as empty text.
std::shared_ptr<void> TRLAdMobPlugin::createInterstitial(const std::optional<std::string>& adId)
{
    if (!m_sdk)
        return nullptr;
    auto ad = m_sdk->createInterstitial();
    if (!ad)
        return nullptr;
    ad->setDelegate(sdkDelegate());
    ad->setAdUnitID(adId.value_or(std::string()));
    return ad;
}

void TRLAdMobPlugin::loadInterstitial(const std::shared_ptr<void>& ad)
{
    if (ad)
        std::static_pointer_cast<ads::Interstitial>(ad)->loadRequest(buildAdRequest(false));
}

// An interstitial that is absent or not ready yet is not shown, and no event is fired.
void TRLAdMobPlugin::doShowInterstitial(const std::shared_ptr<void>& ad)
{
    auto interstitialAd = std::static_pointer_cast<ads::Interstitial>(ad);
    if (interstitialAd && interstitialAd->isReady())
        interstitialAd->presentFromRootViewController(presentingView());
}

// The delegate is cleared, so callbacks for a dropped interstitial no longer come back.
void TRLAdMobPlugin::destroyInterstitial(const std::shared_ptr<void>& ad)
{
    if (ad)
        std::static_pointer_cast<ads::Interstitial>(ad)->setDelegate({});
}

// --- SDK callbacks -------------------------------------------------------------------

void TRLAdMobPlugin::adViewDidReceiveAd(ads::BannerView&)
{
    // The posted call reads `adPosition`, `posX` and `posY` when it runs, not when the ad arrived.
    if (!bannerVisible && autoShowBanner) {
        postToMain([](GenericAdPlugin& self) { self.doShowBanner(self.adPosition, self.posX, self.posY); });
    }
    fireAdEvent("onAdLoaded", "banner");
}

void TRLAdMobPlugin::didFailToReceiveAdWithError(ads::BannerView&, const ads::AdError& error)
{
    fireAdErrorEvent("onAdFailLoad", errorCode(error), error.localizedDescription, "banner");
}

void TRLAdMobPlugin::adViewWillLeaveApplication(ads::BannerView&)
{
    fireAdEvent("onAdLeaveApp", "banner");
}

void TRLAdMobPlugin::adViewWillPresentScreen(ads::BannerView&)
{
    fireAdEvent("onAdPresent", "banner");
}

void TRLAdMobPlugin::adViewDidDismissScreen(ads::BannerView&)
{
    fireAdEvent("onAdDismiss", "banner");
}

void TRLAdMobPlugin::didFailToReceiveAdWithError(ads::Interstitial&, const ads::AdError& error)
{
    fireAdErrorEvent("onAdFailLoad", errorCode(error), error.localizedDescription, "interstitial");
}

void TRLAdMobPlugin::interstitialDidReceiveAd(ads::Interstitial&)
{
    // A load result arriving after the interstitial slot was emptied fires the event but shows
    // nothing. The posted call shows whatever `interstitial` holds when it runs.
    if (interstitial && autoShowInterstitial)
        postToMain([](GenericAdPlugin& self) { self.doShowInterstitial(self.interstitial); });
    fireAdEvent("onAdLoaded", "interstitial");
}

void TRLAdMobPlugin::interstitialWillPresentScreen(ads::Interstitial&)
{
    fireAdEvent("onAdPresent", "interstitial");
}

// The event goes out first. Then the slot is emptied before the old ad is destroyed, so a second
// dismiss finds it empty and destroys nothing; the next show needs a newly created interstitial.
void TRLAdMobPlugin::interstitialDidDismissScreen(ads::Interstitial&)
{
    fireAdEvent("onAdDismiss", "interstitial");
    if (auto current = std::exchange(interstitial, nullptr))
        destroyInterstitial(current);
}

void TRLAdMobPlugin::interstitialWillLeaveApplication(ads::Interstitial&)
{
    fireAdEvent("onAdLeaveApp", "interstitial");
}

} // namespace trellis
