// SPDX-License-Identifier: MIT
#include "TRLStatusBar.h"

#include "TRLCommandDelegate.h"
#include "TRLJSON.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/ui/WebView.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace trellis {

namespace {

platform::Color rgb(double red, double green, double blue)
{
    // Opaque: alpha is always 1.
    return { red, green, blue, 1 };
}

// Truthiness of a number or boolean argument.
bool isTrue(const Value& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    // Any other kind (string, null, object) counts as true.
    return true;
}

} // namespace

TRLStatusBar::TRLStatusBar(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

TRLStatusBar::~TRLStatusBar()
{
    // The bar's observations end before the base's clean-up.
    m_hiddenObservation.reset();
    m_tapObservation.reset();
}

const TRLPluginActionTable& TRLStatusBar::actions() const
{
    // Built once, on the first call, and shared by every instance. The key is the action name the
    // page sends.
    static const auto table = TRLPluginActionTable::of<TRLStatusBar>({
        { "_ready", &TRLStatusBar::_ready },
        { "overlaysWebView", &TRLStatusBar::overlaysWebView },
        { "styleDefault", &TRLStatusBar::styleDefault },
        { "styleLightContent", &TRLStatusBar::styleLightContent },
        { "styleBlackTranslucent", &TRLStatusBar::styleBlackTranslucent },
        { "styleBlackOpaque", &TRLStatusBar::styleBlackOpaque },
        { "backgroundColorByName", &TRLStatusBar::backgroundColorByName },
        { "backgroundColorByHexString", &TRLStatusBar::backgroundColorByHexString },
        { "hide", &TRLStatusBar::hide },
        { "show", &TRLStatusBar::show },
    });
    return table;
}

std::optional<std::string> TRLStatusBar::setting(std::string_view name) const
{
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    return settings ? settings->settingForKey(name) : std::nullopt;
}

int TRLStatusBar::interfaceOrientation() const
{
    return runtime().platform().application.mainScreen().interfaceOrientation();
}

void TRLStatusBar::pluginInitialize()
{
    auto& platform = runtime().platform();
    auto& statusBar = platform.application.statusBar();
    // A missing key reads as 1, meaning view-controller-based appearance; only a value of 0 drives
    // the application's own bar.
    m_uiviewControllerBasedStatusBarAppearance
        = integerValueForKey(platform.bundle.infoDictionary(), "UIViewControllerBasedStatusBarAppearance", 1) != 0;
    // Visibility changes are reported through updateIsVisible, which stays silent until the page
    // calls "_ready".
    m_hiddenObservation = statusBar.observeHidden([this](bool hidden) { updateIsVisible(!hidden); });
    // Set before the preferences are read, so that "StatusBarOverlaysWebView" false gets past the
    // equality guard and moves the web view down.
    m_statusBarOverlaysWebView = true;
    // The strip must exist before the calls below: setStatusBarOverlaysWebView and
    // backgroundColorFromHexString use it without a null check.
    initializeStatusBarBackgroundView();

    if (auto overlay = setting("StatusBarOverlaysWebView"))
        setStatusBarOverlaysWebView(TRLReadBoolean(*overlay));
    if (auto color = setting("StatusBarBackgroundColor"))
        backgroundColorFromHexString(*color);
    if (auto style = setting("StatusBarStyle"))
        setStatusBarStyle(*style);

    // The page never scrolls to its top on a tap of the bar: the plugin takes the taps.
    if (auto view = webView(); view && view->hasProperty(platform::WebViewProperty::ScrollsToTop))
        view->setProperty(platform::WebViewProperty::ScrollsToTop, false);
    // Each tap goes to scrollViewShouldScrollToTop; its answer is not used here.
    m_tapObservation = statusBar.observeTaps([this] { scrollViewShouldScrollToTop(); });
}

void TRLStatusBar::onReset()
{
    // Until the next "_ready", tap and visibility events are dropped.
    m_eventsCallbackId.reset();
}

bool TRLStatusBar::scrollViewShouldScrollToTop()
{
    fireTappedEvent();
    return false;
}

void TRLStatusBar::fireTappedEvent()
{
    if (!m_eventsCallbackId)
        return;
    Value payload = Value::object();
    payload["type"] = "tap";
    auto result = TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, std::move(payload));
    // Keeping the callback leaves the channel open for later events.
    result.setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_eventsCallbackId);
}

void TRLStatusBar::updateIsVisible(bool visible)
{
    if (!m_eventsCallbackId)
        return;
    // The message is the bare boolean: true while the bar is shown.
    auto result = TRLPluginResult::messageAsBool(TRLPluginResultStatusOK, visible);
    result.setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_eventsCallbackId);
}

platform::Rect TRLStatusBar::invertFrameIfNeeded(platform::Rect frame, int orientation)
{
    // A frame that is already wide, such as 480x20, is left alone, so it is swapped only once.
    if (platform::isLandscapeOrientation(orientation) && frame.width() < frame.height())
        return platform::makeRect(0, 0, frame.height(), frame.width());
    return frame;
}

void TRLStatusBar::initializeStatusBarBackgroundView()
{
    platform::Rect frame
        = invertFrameIfNeeded(runtime().platform().application.statusBar().frame(), interfaceOrientation());
    // The old strip is taken out of its superview first, so rebuilding never leaves two strips in
    // place.
    if (m_statusBarBackgroundView)
        m_statusBarBackgroundView->removeFromSuperview();
    m_statusBarBackgroundView = platform::View::create(frame);
    // A colour read from a hex string survives rebuilds; until one is read, the strip is clear.
    m_statusBarBackgroundView->setBackgroundColor(m_statusBarBackgroundColor.value_or(platform::Color::clear()));
    // It stretches with its superview's width and stays pinned to the top.
    m_statusBarBackgroundView->setAutoresizingMask(
        platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleBottomMargin);
}

void TRLStatusBar::setStatusBarOverlaysWebView(bool overlay)
{
    // Asking for the current mode changes nothing.
    if (overlay == m_statusBarOverlaysWebView)
        return;
    auto& application = runtime().platform().application;
    auto view = webView();
    if (overlay) {
        m_statusBarBackgroundView->removeFromSuperview();
        if (view)
            view->setFrame(application.mainScreen().interfaceBounds());
    } else {
        // Measured in interface orientation. A bar 20 high takes a 568-high web view at y 0 to y
        // 20, height 548. The strip is rebuilt at the bar's current size.
        double height = invertFrameIfNeeded(application.statusBar().frame(), interfaceOrientation()).height();
        initializeStatusBarBackgroundView();
        if (view) {
            platform::Rect frame = view->frame();
            view->setFrame(platform::makeRect(frame.x(), height, frame.width(), frame.height() - height));
            // Placed just above the web view in the same superview; without a superview the strip
            // is not added.
            if (auto superview = view->superview())
                superview->insertSubviewAbove(m_statusBarBackgroundView, view.get());
        }
    }
    m_statusBarOverlaysWebView = overlay;
}

void TRLStatusBar::refreshStatusBarAppearance()
{
    if (auto host = viewController())
        host->setNeedsStatusBarAppearanceUpdate();
}

void TRLStatusBar::setStyleForStatusBar(int style)
{
    if (m_uiviewControllerBasedStatusBarAppearance) {
        if (auto host = viewController())
            host->setSb_statusBarStyle(style);
        refreshStatusBarAppearance();
    } else {
        runtime().platform().application.statusBar().setStyle(style);
    }
}

void TRLStatusBar::setStatusBarStyle(std::string_view name)
{
    // A static command with no arguments and no callback. The style actions ignore their command,
    // so it only lets them be called from here.
    static const TRLInvokedUrlCommand none(Value::array(), std::nullopt, "StatusBar", "");
    // Case-insensitive: "LightContent" and "LIGHTCONTENT" both match.
    const std::string lower = TRLLowercase(name);
    if (lower == "default")
        styleDefault(none);
    else if (lower == "lightcontent")
        styleLightContent(none);
    else if (lower == "blacktranslucent")
        styleBlackTranslucent(none);
    else if (lower == "blackopaque")
        styleBlackOpaque(none);
}

platform::Color TRLStatusBar::colorFromHexString(std::string_view text)
{
    std::uint64_t number = 0;
    // The 64-bit accumulator holds limit*16+15 without wrapping. Once a value saturates at
    // 0xFFFFFFFF, its low 24 bits give white.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : -1;
        // The first non-hex character ends the number: "#12G456" reads as 0x12, a dark blue.
        if (digit < 0)
            break;
        number = std::min(limit, number * 16 + static_cast<std::uint64_t>(digit));
    }
    // "#FF8000" gives 0xFF8000, so red 1, green 128/255 ≈ 0.50 and blue 0. "#12345678" keeps only
    // 0x345678.
    return rgb(((number >> 16) & 0xFF) / 255.0, ((number >> 8) & 0xFF) / 255.0, (number & 0xFF) / 255.0);
}

std::optional<platform::Color> TRLStatusBar::colorNamed(std::string_view name)
{
    static const std::array<std::pair<std::string_view, platform::Color>, 15> table { {
        { "black", rgb(0, 0, 0) },
        { "darkGray", rgb(1.0 / 3, 1.0 / 3, 1.0 / 3) },
        { "lightGray", rgb(2.0 / 3, 2.0 / 3, 2.0 / 3) },
        { "white", rgb(1, 1, 1) },
        { "gray", rgb(0.5, 0.5, 0.5) },
        { "red", rgb(1, 0, 0) },
        { "green", rgb(0, 1, 0) },
        { "blue", rgb(0, 0, 1) },
        { "cyan", rgb(0, 1, 1) },
        { "yellow", rgb(1, 1, 0) },
        { "magenta", rgb(1, 0, 1) },
        { "orange", rgb(1, 0.5, 0) },
        { "purple", rgb(0.5, 0, 0.5) },
        { "brown", rgb(0.6, 0.4, 0.2) },
        { "clear", platform::Color::clear() },
    } };
    // A linear, case-sensitive search: "Red" finds nothing.
    for (const auto& [known, color] : table) {
        if (known == name)
            return color;
    }
    return std::nullopt;
}

void TRLStatusBar::backgroundColorFromHexString(std::string_view text)
{
    // Kept, so the colour returns whenever initializeStatusBarBackgroundView rebuilds the strip.
    m_statusBarBackgroundColor = colorFromHexString(text);
    m_statusBarBackgroundView->setBackgroundColor(*m_statusBarBackgroundColor);
}

void TRLStatusBar::hideStatusBar()
{
    if (m_uiviewControllerBasedStatusBarAppearance) {
        if (auto host = viewController())
            host->setSb_hideStatusBar(true);
        // Called after the host's flag changes, so the update sees the new value.
        refreshStatusBarAppearance();
    } else {
        runtime().platform().application.statusBar().setHidden(true);
    }
}

void TRLStatusBar::showStatusBar()
{
    if (m_uiviewControllerBasedStatusBarAppearance) {
        if (auto host = viewController())
            host->setSb_hideStatusBar(false);
        refreshStatusBarAppearance();
    } else {
        runtime().platform().application.statusBar().setHidden(false);
    }
}

// --- Page actions ---------------------------------------------------------------

void TRLStatusBar::_ready(const TRLInvokedUrlCommand& command)
{
    // Replaces any earlier channel, then reports the current visibility on it at once.
    m_eventsCallbackId = command.callbackId();
    updateIsVisible(!runtime().platform().application.statusBar().isHidden());
}

void TRLStatusBar::overlaysWebView(const TRLInvokedUrlCommand& command)
{
    // An absent argument defaults to true, so the web view is overlaid.
    setStatusBarOverlaysWebView(isTrue(command.argumentAtIndex(0, true, TRLArgumentClass::Number)));
}

void TRLStatusBar::styleDefault(const TRLInvokedUrlCommand&)
{
    setStyleForStatusBar(platform::StatusBarStyleDefault);
}

void TRLStatusBar::styleLightContent(const TRLInvokedUrlCommand&)
{
    setStyleForStatusBar(platform::StatusBarStyleLightContent);
}

void TRLStatusBar::styleBlackTranslucent(const TRLInvokedUrlCommand&)
{
    // Sends the same style value as styleLightContent.
    setStyleForStatusBar(platform::StatusBarStyleLightContent);
}

void TRLStatusBar::styleBlackOpaque(const TRLInvokedUrlCommand&)
{
    setStyleForStatusBar(platform::StatusBarStyleBlackOpaque);
}

void TRLStatusBar::backgroundColorByName(const TRLInvokedUrlCommand& command)
{
    // Defaults to "black"; unknown names change nothing. The colour is not stored, so a rebuilt
    // strip goes back to the last hex colour, or clear.
    Value name = command.argumentAtIndex(0, "black", TRLArgumentClass::String);
    if (auto color = colorNamed(name.get<std::string>()))
        m_statusBarBackgroundView->setBackgroundColor(*color);
}

void TRLStatusBar::backgroundColorByHexString(const TRLInvokedUrlCommand& command)
{
    std::string text = command.argumentAtIndex(0, "#000000", TRLArgumentClass::String).get<std::string>();
    // Text shorter than 7 characters or not starting with '#' is ignored: "#FFF" changes nothing,
    // while longer text is accepted.
    if (text.size() >= 7 && text[0] == '#')
        backgroundColorFromHexString(text);
}

void TRLStatusBar::hide(const TRLInvokedUrlCommand&)
{
    auto& statusBar = runtime().platform().application.statusBar();
    // An already hidden bar returns here, so repeated calls cannot grow the web view twice.
    if (statusBar.isHidden())
        return;
    auto host = viewController();
    if (host)
        host->setWantsFullScreenLayout(true);
    // Measured while the bar is still shown, so its height is what the web view gains.
    platform::Rect bar = invertFrameIfNeeded(statusBar.frame(), interfaceOrientation());
    hideStatusBar();
    m_statusBarBackgroundView->removeFromSuperview();
    if (!m_statusBarOverlaysWebView) {
        if (auto view = webView()) {
            platform::Rect frame = view->frame();
            // For example, y 20 and height 548 become y 0 and height 568.
            view->setFrame(platform::makeRect(frame.x(), 0, frame.width(), frame.height() + bar.height()));
        }
    }
    // The strip is hidden as well as removed; show makes it visible again.
    m_statusBarBackgroundView->setHidden(true);
}

void TRLStatusBar::show(const TRLInvokedUrlCommand&)
{
    auto& application = runtime().platform().application;
    auto& statusBar = application.statusBar();
    // A bar that is already shown returns here, so the web view is not moved down twice.
    if (!statusBar.isHidden())
        return;
    auto host = viewController();
    if (host)
        host->setWantsFullScreenLayout(true);
    showStatusBar();
    auto view = webView();
    // Read before the host view is resized, and used below as the base for moving the web view.
    platform::Rect webFrame = view ? view->frame() : platform::Rect {};
    if (host)
        host->view()->setFrame(application.mainScreen().interfaceBounds());
    platform::Rect bar = invertFrameIfNeeded(statusBar.frame(), interfaceOrientation());
    // When overlaying, nothing moves. Otherwise the strip takes the bar's size at its current
    // origin and goes above the web view.
    if (!m_statusBarOverlaysWebView && view) {
        platform::Rect strip = m_statusBarBackgroundView->frame();
        m_statusBarBackgroundView->setFrame(platform::makeRect(strip.x(), strip.y(), bar.width(), bar.height()));
        if (auto superview = view->superview())
            superview->insertSubviewAbove(m_statusBarBackgroundView, view.get());
        // For example, a frame at y 0, height 568, with a 20-high bar becomes y 20, height 548.
        view->setFrame(
            platform::makeRect(webFrame.x(), bar.height(), webFrame.width(), webFrame.height() - bar.height()));
    }
    m_statusBarBackgroundView->setHidden(false);
}

} // namespace trellis
