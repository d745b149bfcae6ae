// SPDX-License-Identifier: MIT
#pragma once

#include "BannerLayout.h"
#include "TRLPluginExt.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Observers.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class View;
}

namespace trellis {

// The network-neutral ad layer: the page's advertising actions, the options,
// one banner and one interstitial, the banner layout around the web view,
// its re-layout when the device turns, and the ad events for the page. All
// that touches an ad network goes through the network hooks, which a network
// layer overrides (the bases do nothing or answer a fixed value).
//
// Main thread. Work this layer puts on the main loop (the actions that
// answer later, the re-layout after a turn) holds the plugin weakly and does
// nothing once the plugin is gone or disposed.
class GenericAdPlugin : public TRLPluginExt {
public:
    GenericAdPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~GenericAdPlugin() override;

    const TRLPluginActionTable& actions() const override;

    // Sets every property to its initial value, records the ad view's width
    // and starts following the device's turns.
    void pluginInitialize() override;
    // Stops following turns, destroys the banner view and the interstitial
    // through the hooks, then clears the host links.
    void dispose() override;
    bool isDisposed() const { return m_disposed; }

    // --- Page actions -------------------------------------------------------------
    // Each answers OK ("adId needed" for createBanner and prepareInterstitial
    // without arguments); createBanner, prepareInterstitial and
    // showInterstitial do their work and answer on a later turn of the main loop.
    void setOptions(const TRLInvokedUrlCommand& command);
    void createBanner(const TRLInvokedUrlCommand& command);
    void hideBanner(const TRLInvokedUrlCommand& command);
    void removeBanner(const TRLInvokedUrlCommand& command);
    void showBanner(const TRLInvokedUrlCommand& command);
    void showBannerAtXY(const TRLInvokedUrlCommand& command);
    void prepareInterstitial(const TRLInvokedUrlCommand& command);
    void showInterstitial(const TRLInvokedUrlCommand& command);
    void removeInterstitial(const TRLInvokedUrlCommand& command);

    // --- Banner -------------------------------------------------------------------
    // Makes the banner view when there is none (through `createAdView`; no
    // view when the network layer declines), then loads it. `autoShow` is
    // not used: the banner shows when its ad arrives (network layer) or when
    // the page shows it.
    void doCreateBanner(const std::optional<std::string>& adId, bool autoShow);
    // Takes the banner off the screen; in side-by-side layout the web view
    // gets its room back and the window hears "resize".
    void doHideBanner();
    // Hides, destroys and forgets the banner view.
    void doRemoveBanner();
    // Lays the banner out at the position code (0: the stored code, x and
    // y) and fits the web view around it; without a banner view only fits
    // the web view. Fires "resize" when the web view's height changed.
    virtual void doShowBanner(std::int32_t position, std::int32_t x, std::int32_t y);

    // --- Orientation ----------------------------------------------------------------
    // The device turned: when the ad view's width changed, re-lays the banner out.
    void deviceOrientationChange();
    // Queues the re-layout: nothing while the banner is not visible; renews
    // the banner with `orientationRenew`, else lays it out again at the
    // stored position.
    void onOrientationChange();

    // --- Options, geometry, colours ------------------------------------------------------
    // Applies an options dictionary; absent keys, JSON nulls and values of
    // another kind than the key reads leave their property unchanged; numbers
    // are clamped to the 32-bit range.
    virtual void parseOptions(const Value& options);
    // 32 lower-case hexadecimal digits of the MD5 digest of the text's bytes.
    static std::string md5(std::string_view text);
    // The ad view's parent is wider than tall (false without either).
    bool isLandscape();
    // The height the status bar covers at the top of the ad view's parent.
    float getStatusBarOffset();
    // The named platform colour ("black", "clear", "red", ...; case-sensitive).
    static std::optional<platform::Color> getUIColorObjectByName(std::string_view name);
    // "#RRGGBB" (7 characters or more, starting with "#"), with this alpha.
    static std::optional<platform::Color> getUIColorObjectFromHexString(std::string_view text, double alpha);
    // The leading hexadecimal number after any "#" and an optional 0x; 0
    // without digits, all bits set when too large.
    static std::uint32_t intFromHexString(std::string_view text);

    // --- Events ---------------------------------------------------------------------------
    void fireAdEvent(const std::string& event, const std::string& adType);
    // The reason is escaped for its single-quoted string.
    void fireAdErrorEvent(
        const std::string& event, std::int32_t code, const std::string& reason, const std::string& adType);
    static std::string adEventData(const std::string& network, const std::string& adType, const std::string& event);
    static std::string adErrorEventData(const std::string& network, const std::string& adType, const std::string& event,
        std::int32_t code, const std::string& reason);

    // --- Network hooks ----------------------------------------------------------------------
    virtual std::string getProductShortName() { return {}; }
    virtual std::shared_ptr<platform::View> createAdView(const std::optional<std::string>&) { return nullptr; }
    virtual std::int32_t getAdViewWidth(const std::shared_ptr<platform::View>&) { return 320; }
    virtual std::int32_t getAdViewHeight(const std::shared_ptr<platform::View>&) { return 50; }
    virtual void loadAdView(const std::shared_ptr<platform::View>&) { }
    virtual void pauseAdView(const std::shared_ptr<platform::View>&) { }
    virtual void resumeAdView(const std::shared_ptr<platform::View>&) { }
    virtual void destroyAdView(const std::shared_ptr<platform::View>&) { }
    // The interstitial is the network layer's own object.
    virtual std::shared_ptr<void> createInterstitial(const std::optional<std::string>&) { return nullptr; }
    virtual void loadInterstitial(const std::shared_ptr<void>&) { }
    virtual void doShowInterstitial(const std::shared_ptr<void>&) { }
    virtual void destroyInterstitial(const std::shared_ptr<void>&) { }

    // --- Properties ----------------------------------------------------------------------------
    bool isTesting { false };
    bool logVerbose { false };
    std::optional<std::string> bannerId;
    std::optional<std::string> interstitialId;
    std::int32_t adWidth { 320 };
    std::int32_t adHeight { 50 };
    bool overlap { false };
    bool orientationRenew { false };
    bool offsetTopBar { false };
    std::optional<platform::Color> bgColor;
    std::int32_t adPosition { AdPositionTopCenter };
    std::int32_t posX { 0 };
    std::int32_t posY { 0 };
    bool autoShowBanner { true };
    bool autoShowInterstitial { false };
    std::int32_t widthOfView { 0 };
    std::shared_ptr<platform::View> banner;
    std::shared_ptr<void> interstitial;
    bool bannerInited { false };
    bool bannerVisible { false };

protected:
    // Runs the task on a later turn of the main loop while the plugin lives
    // and is not disposed.
    void postToMain(std::function<void(GenericAdPlugin&)> task);
    // Destroys the banner view and the interstitial through the hooks (the
    // hooks of the class whose code calls this).
    void releaseAds();
    // "adId" (a non-empty text) becomes the stored id; "autoShow" (when
    // present and not null) the flag; a dictionary of two or more entries is
    // also applied as options. Answers the ad unit id to use.
    std::optional<std::string> takeAdOptions(
        const TRLInvokedUrlCommand& command, std::optional<std::string>& storedId, bool& autoShow);
    void log(std::string_view line) const;

private:
    void answerOK(const TRLInvokedUrlCommand& command);
    // The status bar's frame in the ad view's parent; none when hidden.
    std::optional<platform::Rect> statusBarFrameInParent();

    bool m_disposed { false };
    platform::Subscription m_orientationChanges;
};

// Clamps a number to the 32-bit signed range.
std::int32_t TRLClampToInt32(std::int64_t value);

} // namespace trellis
