// SPDX-License-Identifier: MIT
#include "GenericAdPlugin.h"

#include "TRLJSON.h"
#include "TRLJavaScript.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "platform/ui/View.h"

#include <cmath>
#include <glib.h>
#include <limits>
#include <utility>

namespace trellis {

std::int32_t TRLClampToInt32(std::int64_t value)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    // For example, 3,000,000,000 becomes 2,147,483,647 and -5,000,000,000 becomes -2,147,483,648.
    return static_cast<std::int32_t>(value < lowest ? lowest : value > highest ? highest : value);
}

namespace {

// An option read as a boolean: a boolean, a number (non-zero) or a text
// (the preference rule); none for other kinds.
std::optional<bool> readBoolean(const Value& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string())
        return TRLReadBoolean(value.get_ref<const std::string&>());
    return std::nullopt;
}

// An option read as a 32-bit integer: a number's integer part or a text's
// leading integer, clamped; a boolean is 1 or 0; none for other kinds (and NaN).
std::optional<std::int32_t> readInteger(const Value& value)
{
    if (!(value.is_number() || value.is_boolean() || value.is_string()))
        return std::nullopt;
    // NaN has no integer part, so it is refused here and never reaches the conversion.
    if (value.is_number_float() && std::isnan(value.get<double>()))
        return std::nullopt;
    // The value is wrapped in a one-entry object so the keyed integer reader can be reused; its
    // 64-bit answer is then clamped to 32 bits.
    Value holder = Value::object();
    holder["v"] = value;
    return TRLClampToInt32(integerValueForKey(holder, "v", 0));
}

// The value under the key when present and not null.
const Value* optionValue(const Value& options, const char* key)
{
    auto found = options.find(key);
    // A missing key and a JSON null are treated alike, so neither changes a property.
    if (found == options.end() || found->is_null())
        return nullptr;
    return &*found;
}

bool contains(const platform::View& ancestor, const platform::View& view)
{
    // The walk starts at the view's parent, so a view never counts as inside itself. It finds the
    // ancestor at any depth, not only direct children.
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (parent.get() == &ancestor)
            return true;
    }
    return false;
}

} // namespace

GenericAdPlugin::GenericAdPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPluginExt(runtime, std::move(webView))
{
}

GenericAdPlugin::~GenericAdPlugin()
{
    // Virtual calls from a destructor reach only this class's hooks, which do nothing. A network
    // layer's destroy hooks run through dispose, while the object is still whole.
    releaseAds();
}

const TRLPluginActionTable& GenericAdPlugin::actions() const
{
    // The table is built once and shared by every instance; it maps each page action name to its
    // member function.
    static const auto table = TRLPluginActionTable::of<GenericAdPlugin>({
        { "setOptions", &GenericAdPlugin::setOptions },
        { "createBanner", &GenericAdPlugin::createBanner },
        { "hideBanner", &GenericAdPlugin::hideBanner },
        { "removeBanner", &GenericAdPlugin::removeBanner },
        { "showBanner", &GenericAdPlugin::showBanner },
        { "showBannerAtXY", &GenericAdPlugin::showBannerAtXY },
        { "prepareInterstitial", &GenericAdPlugin::prepareInterstitial },
        { "showInterstitial", &GenericAdPlugin::showInterstitial },
        { "removeInterstitial", &GenericAdPlugin::removeInterstitial },
    });
    return table;
}

void GenericAdPlugin::log(std::string_view line) const
{
    runtime().log().write(line);
}

void GenericAdPlugin::pluginInitialize()
{
    TRLPluginExt::pluginInitialize();
    isTesting = false;
    logVerbose = false;
    bannerId.reset();
    interstitialId.reset();
    adWidth = 320;
    adHeight = 50;
    overlap = false;
    orientationRenew = false;
    offsetTopBar = false;
    bgColor.reset();
    adPosition = AdPositionTopCenter;
    posX = 0;
    posY = 0;
    autoShowBanner = true;
    autoShowInterstitial = false;
    auto view = getView();
    // The starting width that deviceOrientationChange compares later bounds widths against.
    widthOfView = view ? TRLClampToInt32(static_cast<std::int64_t>(view->frame().width())) : 0;
    banner.reset();
    interstitial.reset();
    bannerInited = false;
    bannerVisible = false;
    // The device's turns reach the plugin as changes of the main screen.
    std::weak_ptr<TRLPlugin> weakSelf = weak_from_this();
    m_orientationChanges = runtime().platform().application.mainScreen().observeChanges([weakSelf] {
        if (auto self = std::static_pointer_cast<GenericAdPlugin>(weakSelf.lock()); self && !self->m_disposed)
            self->deviceOrientationChange();
    });
}

void GenericAdPlugin::dispose()
{
    // The order matters. Turns stop first so no re-layout is queued during teardown. Ads are
    // released while the network layer's hooks are still reachable. m_disposed is set next so
    // queued tasks do nothing. The host links go last.
    m_orientationChanges.reset();
    releaseAds();
    m_disposed = true;
    TRLPluginExt::dispose();
}

void GenericAdPlugin::releaseAds()
{
    // std::exchange clears the member before the hook runs, so a second call finds null and
    // destroys nothing twice.
    if (auto view = std::exchange(banner, nullptr))
        destroyAdView(view);
    bannerInited = false;
    bannerVisible = false;
    if (auto ad = std::exchange(interstitial, nullptr))
        destroyInterstitial(ad);
}

void GenericAdPlugin::postToMain(std::function<void(GenericAdPlugin&)> task)
{
    std::weak_ptr<TRLPlugin> weakSelf = weak_from_this();
    // The plugin is locked only when the task runs, so a task queued before dispose or destruction
    // is dropped.
    runtime().platform().mainLoop.post([weakSelf, task = std::move(task)] {
        auto self = std::static_pointer_cast<GenericAdPlugin>(weakSelf.lock());
        if (self && !self->m_disposed)
            task(*self);
    });
}

void GenericAdPlugin::answerOK(const TRLInvokedUrlCommand& command)
{
    sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), command.callbackId());
}

// --- Page actions ---------------------------------------------------------------

void GenericAdPlugin::setOptions(const TRLInvokedUrlCommand& command)
{
    if (!command.arguments().empty()) {
        // A non-dictionary first argument is passed on and then ignored by parseOptions.
        if (auto options = command.argumentAtIndex(0))
            parseOptions(*options);
    }
    answerOK(command);
}

std::optional<std::string> GenericAdPlugin::takeAdOptions(
    const TRLInvokedUrlCommand& command, std::optional<std::string>& storedId, bool& autoShow)
{
    Value options = command.argumentAtIndex(0, Value::object(), TRLArgumentClass::Dictionary);
    // Because of the size test, a dictionary with one entry is not applied as options. {adId:"x"}
    // only sets the id, while {adId:"x", overlap:true} also sets overlap.
    if (options.size() >= 2)
        parseOptions(options);
    // A missing, empty or non-text adId keeps the previously stored id, and that id (possibly
    // none) is what is returned.
    if (auto* adId = optionValue(options, "adId");
        adId && adId->is_string() && !adId->get_ref<const std::string&>().empty())
        storedId = adId->get<std::string>();
    if (auto* flag = optionValue(options, "autoShow")) {
        if (auto value = readBoolean(*flag))
            autoShow = *value;
    }
    return storedId;
}

void GenericAdPlugin::createBanner(const TRLInvokedUrlCommand& command)
{
    log("createBanner");
    if (command.arguments().empty()) {
        sendPluginResult(
            TRLPluginResult::messageAsString(TRLPluginResultStatusError, "adId needed"), command.callbackId());
        return;
    }
    // The options are read now, but the banner is made on a later turn. autoShowBanner is read
    // when the task runs.
    auto adId = takeAdOptions(command, bannerId, autoShowBanner);
    postToMain([adId, command](GenericAdPlugin& self) {
        self.doCreateBanner(adId, self.autoShowBanner);
        self.answerOK(command);
    });
}

void GenericAdPlugin::hideBanner(const TRLInvokedUrlCommand& command)
{
    log("hideBanner");
    doHideBanner();
    answerOK(command);
}

void GenericAdPlugin::removeBanner(const TRLInvokedUrlCommand& command)
{
    log("removeBanner");
    doRemoveBanner();
    answerOK(command);
}

void GenericAdPlugin::showBanner(const TRLInvokedUrlCommand& command)
{
    log("showBanner");
    // With no readable argument the banner goes to top centre. An explicit 0 reuses the stored
    // code, x and y.
    std::int32_t position = AdPositionTopCenter;
    if (auto argument = command.argumentAtIndex(0)) {
        if (auto value = readInteger(*argument))
            position = *value;
    }
    // Unlike createBanner, this creates the banner right away, with the stored id, and lays it out
    // before any ad has loaded.
    if (!banner)
        doCreateBanner(bannerId, true);
    doShowBanner(position, 0, 0);
    answerOK(command);
}

void GenericAdPlugin::showBannerAtXY(const TRLInvokedUrlCommand& command)
{
    log("showBannerAtXY");
    if (!banner)
        doCreateBanner(bannerId, true);
    // A non-object argument still creates the banner and answers OK, but lays nothing out. A
    // missing x or y counts as 0.
    if (auto argument = command.argumentAtIndex(0); argument && argument->is_object()) {
        doShowBanner(AdPositionPosXY, TRLClampToInt32(integerValueForKey(*argument, "x", 0)),
            TRLClampToInt32(integerValueForKey(*argument, "y", 0)));
    }
    answerOK(command);
}

void GenericAdPlugin::prepareInterstitial(const TRLInvokedUrlCommand& command)
{
    log("prepareInterstitial");
    if (command.arguments().empty()) {
        sendPluginResult(
            TRLPluginResult::messageAsString(TRLPluginResultStatusError, "adId needed"), command.callbackId());
        return;
    }
    auto adId = takeAdOptions(command, interstitialId, autoShowInterstitial);
    postToMain([adId, command](GenericAdPlugin& self) {
        // Only one interstitial exists at a time: the old one is destroyed before the new one is
        // made.
        if (auto old = std::exchange(self.interstitial, nullptr))
            self.destroyInterstitial(old);
        self.interstitial = self.createInterstitial(adId);
        self.loadInterstitial(self.interstitial);
        self.answerOK(command);
    });
}

void GenericAdPlugin::showInterstitial(const TRLInvokedUrlCommand& command)
{
    log("showInterstitial");
    postToMain([command](GenericAdPlugin& self) {
        // Without a prepared interstitial nothing is shown on this call. One is created and loaded
        // with the stored id, and the auto-show flag is forced on and stays on until options
        // change it.
        if (self.interstitial) {
            self.doShowInterstitial(self.interstitial);
        } else {
            self.interstitial = self.createInterstitial(self.interstitialId);
            self.autoShowInterstitial = true;
            self.loadInterstitial(self.interstitial);
        }
        self.answerOK(command);
    });
}

void GenericAdPlugin::removeInterstitial(const TRLInvokedUrlCommand& command)
{
    log("removeInterstitial");
    // This runs at once, so a prepareInterstitial still queued will install a new interstitial
    // after the removal.
    if (auto ad = std::exchange(interstitial, nullptr))
        destroyInterstitial(ad);
    answerOK(command);
}

// --- Banner ------------------------------------------------------------------------

void GenericAdPlugin::doCreateBanner(const std::optional<std::string>& adId, bool)
{
    // The view is made only once; bannerInited becomes true only when the hook returns a view.
    // Loading repeats on every call, so a second createBanner reloads the existing view.
    if (!banner) {
        banner = createAdView(adId);
        if (banner) {
            bannerInited = true;
            bannerVisible = false;
        }
    }
    if (banner)
        loadAdView(banner);
}

void GenericAdPlugin::doHideBanner()
{
    if (!banner)
        return;
    banner->removeFromSuperview();
    bannerVisible = false;
    // In overlap the web view already has the parent's bounds less t, so it needs no change.
    if (overlap)
        return;
    auto view = getView();
    auto parent = view ? view->superview() : nullptr;
    if (!parent)
        return;
    const double t = offsetTopBar ? getStatusBarOffset() : 0;
    view->setFrame(webViewFrameWithoutBanner(parent->bounds(), t));
    // This fires in side-by-side layout even when the height did not change, unlike doShowBanner.
    fireEvent(std::string("window"), "resize", std::nullopt);
}

void GenericAdPlugin::doRemoveBanner()
{
    // The banner is hidden before it is released, so doHideBanner still sees it and can give the
    // web view back its room.
    doHideBanner();
    if (auto view = std::exchange(banner, nullptr))
        destroyAdView(view);
    bannerInited = false;
}

void GenericAdPlugin::doShowBanner(std::int32_t position, std::int32_t x, std::int32_t y)
{
    // A non-zero code stores the code, x and y for code 0 and for re-layout after a turn;
    // showBanner(3) stores x = y = 0.
    if (position != AdPositionNoChange) {
        adPosition = position;
        posX = x;
        posY = y;
    } else {
        position = adPosition;
    }
    auto view = getView();
    auto parent = view ? view->superview() : nullptr;
    if (!parent) {
        log("No view to lay the banner out in.");
        return;
    }
    const platform::Rect bounds = parent->bounds();
    // The offset is computed even when offsetTopBar is off, because it is logged.
    const float offset = getStatusBarOffset();
    const double t = offsetTopBar ? offset : 0;
    runtime().log().format("statusbar offset:{:f}, overlap:{:d}, ad position:{:d}, x:{:d}, y:{:d}", offset,
        overlap ? 1 : 0, adPosition, posX, posY);

    platform::Rect webViewFrame = webViewFrameWithoutBanner(bounds, t);
    if (banner) {
        const platform::Rect bannerFrame = banner->frame();
        // The banner's current frame size drives the layout; adWidth and adHeight are not used
        // here.
        BannerPlacement placement = layoutBanner(bounds, bannerFrame.size, t, overlap, position, posX, posY);
        webViewFrame = placement.webViewFrame;
        const std::shared_ptr<platform::View>& newParent = placement.insideWebView ? view : parent;
        // contains also finds the banner inside the web view, a child of the parent. So leaving
        // overlap takes the banner out of the web view before it is re-added to the parent.
        if (!placement.insideWebView && contains(*parent, *banner))
            banner->removeFromSuperview();
        if (!contains(*newParent, *banner))
            newParent->addSubview(banner);
        newParent->bringSubviewToFront(banner.get());
        bannerVisible = true;
        banner->setAutoresizingMask(bannerAutoresizingMask(overlap, position));
        // A coordinate the layout left unset keeps the frame's current value, and the size is
        // never changed.
        banner->setFrame(platform::makeRect(placement.bannerX.value_or(bannerFrame.x()),
            placement.bannerY.value_or(bannerFrame.y()), bannerFrame.width(), bannerFrame.height()));
    }
    const double oldHeight = view->frame().height();
    view->setFrame(webViewFrame);
    // Only the height is compared, so a left or right layout that narrows the web view fires no
    // resize.
    if (webViewFrame.height() != oldHeight)
        fireEvent(std::string("window"), "resize", std::nullopt);
}

// --- Orientation ----------------------------------------------------------------------

void GenericAdPlugin::deviceOrientationChange()
{
    auto view = getView();
    if (!view)
        return;
    const double width = view->bounds().width();
    // A screen change that keeps the width does nothing.
    if (width == static_cast<double>(widthOfView))
        return;
    widthOfView = TRLClampToInt32(static_cast<std::int64_t>(width));
    if (isTesting)
        log("parent view orientation changed");
    onOrientationChange();
}

void GenericAdPlugin::onOrientationChange()
{
    postToMain([](GenericAdPlugin& self) {
        // Visibility is read when the queued task runs, not when the turn was seen.
        if (!self.bannerVisible)
            return;
        if (self.orientationRenew) {
            if (self.isTesting)
                self.log("renew banner on orientation change");
            self.doRemoveBanner();
            // After a renew, bannerVisible is false (both the removal and the creation clear it),
            // so this code does not show the new banner.
            self.doCreateBanner(self.bannerId, true);
        } else {
            if (self.isTesting)
                self.log("adjust banner position");
            // The stored values are passed back in, so storing them again changes nothing.
            self.doShowBanner(self.adPosition, self.posX, self.posY);
        }
    });
}

// --- Options ---------------------------------------------------------------------------

void GenericAdPlugin::parseOptions(const Value& options)
{
    if (!options.is_object())
        return;
    // Both readers write through a reference and only on a readable value; anything else leaves
    // the property as it was.
    auto readFlag = [&](const char* key, bool& property) {
        if (auto* value = optionValue(options, key)) {
            if (auto flag = readBoolean(*value))
                property = *flag;
        }
    };
    auto readNumber = [&](const char* key, std::int32_t& property) {
        if (auto* value = optionValue(options, key)) {
            if (auto number = readInteger(*value))
                property = *number;
        }
    };
    readFlag("isTesting", isTesting);
    readFlag("logVerbose", logVerbose);
    readNumber("width", adWidth);
    readNumber("height", adHeight);
    readFlag("overlap", overlap);
    readFlag("orientationRenew", orientationRenew);
    readFlag("offsetTopBar", offsetTopBar);
    if (auto* value = optionValue(options, "bgColor"); value && value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // The name table is tried first, then "#RRGGBB" with alpha 1. An unrecognised text clears
        // the stored colour but leaves the parent's background as it was.
        bgColor = getUIColorObjectByName(text);
        if (!bgColor)
            bgColor = getUIColorObjectFromHexString(text, 1);
        if (bgColor) {
            auto view = getView();
            if (auto parent = view ? view->superview() : nullptr)
                parent->setBackgroundColor(*bgColor);
        }
    }
    // The position is stored without a range check; layoutBanner and bannerAutoresizingMask deal
    // with codes outside 1-9.
    readNumber("position", adPosition);
    readNumber("x", posX);
    readNumber("y", posY);
}

std::string GenericAdPlugin::md5(std::string_view text)
{
    // GLib returns a newly allocated lower-case hex string, which must be released with g_free.
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text.data()), static_cast<gsize>(text.size()));
    std::string hex = digest ? digest : "";
    g_free(digest);
    return hex;
}

bool GenericAdPlugin::isLandscape()
{
    auto view = getView();
    auto parent = view ? view->superview() : nullptr;
    if (!parent)
        return false;
    const platform::Rect bounds = parent->bounds();
    // A square parent counts as not landscape.
    return bounds.width() > bounds.height();
}

std::optional<platform::Rect> GenericAdPlugin::statusBarFrameInParent()
{
    auto& application = runtime().platform().application;
    const platform::StatusBar& statusBar = application.statusBar();
    if (statusBar.isHidden())
        return std::nullopt;
    // The bar's frame is in the screen's upright coordinates; the window
    // shows the interface turned, so in a landscape orientation the bar runs
    // along the interface's top edge with its sides swapped.
    platform::Rect frame = statusBar.frame();
    if (platform::isLandscapeOrientation(application.mainScreen().interfaceOrientation()))
        frame = platform::makeRect(frame.y(), frame.x(), frame.height(), frame.width());
    // From the window (the root view, whose origin is its place on the
    // screen) into the parent.
    auto view = getView();
    auto parent = view ? view->superview() : nullptr;
    if (!parent)
        return std::nullopt;
    // Subtracting each ancestor's origin, from the parent up to the root, moves the frame into the
    // parent's coordinates. A parent at y 64 turns a bar at y 0 into y -64.
    for (auto ancestor = parent; ancestor; ancestor = ancestor->superview()) {
        frame.origin.x -= ancestor->frame().x();
        frame.origin.y -= ancestor->frame().y();
    }
    return frame;
}

float GenericAdPlugin::getStatusBarOffset()
{
    // A bar (0, 0, 480, 20) in a parent at y 0 gives 20. In a parent at y 64 it gives -64 + 20 =
    // -44, floored to 0.
    return statusBarOffsetFromFrame(statusBarFrameInParent());
}

std::optional<platform::Color> GenericAdPlugin::getUIColorObjectByName(std::string_view name)
{
    struct Named {
        std::string_view name;
        platform::Color color;
    };
    static constexpr Named colors[] = {
        { "black", { 0, 0, 0, 1 } },
        { "darkGray", { 1.0 / 3, 1.0 / 3, 1.0 / 3, 1 } },
        { "lightGray", { 2.0 / 3, 2.0 / 3, 2.0 / 3, 1 } },
        { "white", { 1, 1, 1, 1 } },
        { "gray", { 0.5, 0.5, 0.5, 1 } },
        { "red", { 1, 0, 0, 1 } },
        { "green", { 0, 1, 0, 1 } },
        { "blue", { 0, 0, 1, 1 } },
        { "cyan", { 0, 1, 1, 1 } },
        { "yellow", { 1, 1, 0, 1 } },
        { "magenta", { 1, 0, 1, 1 } },
        { "orange", { 1, 0.5, 0, 1 } },
        { "purple", { 0.5, 0, 0.5, 1 } },
        { "brown", { 0.6, 0.4, 0.2, 1 } },
        { "clear", { 0, 0, 0, 0 } },
        { "lightText", { 1, 1, 1, 0.6 } },
        { "darkText", { 0, 0, 0, 1 } },
    };
    // The search is linear and needs an exact, case-sensitive match.
    for (const auto& entry : colors) {
        if (entry.name == name)
            return entry.color;
    }
    return std::nullopt;
}

std::optional<platform::Color> GenericAdPlugin::getUIColorObjectFromHexString(std::string_view text, double alpha)
{
    // Longer text passes, and only the low 24 bits are used. "#FF8000" gives (1, 128/255, 0) and
    // "#12345678" gives the colour of 0x345678. Text with no hex digits reads as 0, which is
    // black.
    if (text.size() < 7 || text.front() != '#')
        return std::nullopt;
    const std::uint32_t rgb = intFromHexString(text);
    return platform::Color { ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha };
}

std::uint32_t GenericAdPlugin::intFromHexString(std::string_view text)
{
    auto digit = [](char c) { return g_ascii_xdigit_value(c); };
    std::size_t at = 0;
    while (at < text.size() && text[at] == '#')
        ++at;
    // "0x" is skipped only when a hex digit follows it, so "0x" alone reads its leading 0.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')
        && digit(text[at + 2]) >= 0)
        at += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && digit(text[at]) >= 0; ++at) {
        value = value * 16 + static_cast<std::uint64_t>(digit(text[at]));
        // Capping the value keeps the multiplications within 64 bits; the flag then returns all
        // bits set.
        if (value > std::numeric_limits<std::uint32_t>::max())
            overflow = true, value = std::numeric_limits<std::uint32_t>::max();
    }
    return overflow ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

// --- Events --------------------------------------------------------------------------------

std::string GenericAdPlugin::adEventData(
    const std::string& network, const std::string& adType, const std::string& event)
{
    // For example, "net", "banner" and "onAdLoaded" give
    // {'adNetwork':'net','adType':'banner','adEvent':'onAdLoaded'}.
    return "{'adNetwork':'" + network + "','adType':'" + adType + "','adEvent':'" + event + "'}";
}

std::string GenericAdPlugin::adErrorEventData(const std::string& network, const std::string& adType,
    const std::string& event, std::int32_t code, const std::string& reason)
{
    // The error code goes in as an unquoted number.
    return "{'adNetwork':'" + network + "','adType':'" + adType + "','adEvent':'" + event
        + "','error':" + std::to_string(code) + ",'reason':" + TRLJavaScriptSingleQuotedStringLiteral(reason) + "}";
}

void GenericAdPlugin::fireAdEvent(const std::string& event, const std::string& adType)
{
    // The network's short name serves both as the event's target and as its adNetwork field; the
    // base hook answers an empty text.
    const std::string network = getProductShortName();
    fireEvent(network, event, adEventData(network, adType, event));
}

void GenericAdPlugin::fireAdErrorEvent(
    const std::string& event, std::int32_t code, const std::string& reason, const std::string& adType)
{
    const std::string network = getProductShortName();
    fireEvent(network, event, adErrorEventData(network, adType, event, code, reason));
}

} // namespace trellis
