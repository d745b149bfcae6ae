// SPDX-License-Identifier: MIT
#include "TRLSplashScreen.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/ui/ViewTransition.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace trellis {

namespace {

// Seconds the fade lasts when "FadeSplashScreen" is true but "FadeSplashScreenDuration" is not
// set.
constexpr double kDefaultFadeDuration = 0.25;

} // namespace

TRLSplashScreen::TRLSplashScreen(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

const TRLPluginActionTable& TRLSplashScreen::actions() const
{
    // Built once, on the first call, and shared by every instance; it maps each page action name
    // to the member that handles it.
    static const auto table = TRLPluginActionTable::of<TRLSplashScreen>(
        { { "show", &TRLSplashScreen::show }, { "hide", &TRLSplashScreen::hide } });
    return table;
}

void TRLSplashScreen::pluginInitialize()
{
    // Only the loads of this plugin's own (the main) web view count.
    observe(TRLPageDidLoadNotification, webView().get(), [this](const platform::Notification&) { pageDidLoad(); });
    // m_visible starts false, so this call gets past the guard in setVisible and builds the
    // overlay. The load observer is registered first, so a load that follows this call is caught.
    setVisible(true);
}

void TRLSplashScreen::show(const TRLInvokedUrlCommand&)
{
    setVisible(true);
}

void TRLSplashScreen::hide(const TRLInvokedUrlCommand&)
{
    setVisible(false);
}

void TRLSplashScreen::pageDidLoad()
{
    // Hides when the setting is absent as well as when it reads true.
    if (booleanSetting("AutoHideSplashScreen", true))
        setVisible(false);
}

std::optional<std::string> TRLSplashScreen::setting(std::string_view name) const
{
    // A missing delegate or missing settings give nullopt, so every caller falls back to its own
    // default.
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    return settings ? settings->settingForKey(name) : std::nullopt;
}

bool TRLSplashScreen::booleanSetting(std::string_view name, bool absent) const
{
    auto value = setting(name);
    return value ? TRLReadBoolean(*value) : absent;
}

double TRLSplashScreen::fadeDuration() const
{
    // With fading off the length is 0, and setVisible then removes the views at once.
    if (!booleanSetting("FadeSplashScreen", false))
        return 0;
    auto text = setting("FadeSplashScreenDuration");
    double duration = text ? TRLReadNumber(*text) : kDefaultFadeDuration;
    // A negative or unreadable length fades not at all.
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

void TRLSplashScreen::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // m_visible changes even when createViews finds no host view, so the flag can read shown while
    // no overlay exists.
    m_visible = visible;
    const double duration = fadeDuration();
    if (visible) {
        // A fade-out still running keeps its views.
        if (!m_imageView)
            createViews();
        return;
    }
    // Hiding with no overlay (none was built, or it was already removed) ends here.
    if (!m_imageView)
        return;
    if (duration == 0) {
        destroyViews();
        return;
    }
    auto host = hostView();
    auto& platform = runtime().platform();
    // The completion holds this shared pointer, which keeps the plugin alive until the transition
    // reports back.
    auto self = std::static_pointer_cast<TRLSplashScreen>(shared_from_this());
    // Local copies let the animation and the completion act on these exact views, even after the
    // members are reset or replaced.
    auto imageView = m_imageView;
    auto activityView = m_activityView;
    // Runs the first closure as a fade to alpha 0 over `duration` on the host. The second closure
    // is told whether the fade finished.
    platform::ViewTransition::run(
        platform.mainLoop, platform.clock, host, duration,
        [imageView, activityView] {
            imageView->setAlpha(0);
            activityView->setAlpha(0);
        },
        [self, imageView](bool finished) {
            if (finished) {
                // Only the views this fade took away (a later overlay keeps its own).
                if (self->m_imageView == imageView)
                    self->destroyViews();
                return;
            }
            // Cut short: the transparent views stay, but the host view takes
            // touches again.
            if (auto blocked = self->m_blockedView.lock())
                blocked->setUserInteractionEnabled(true);
        });
}

std::shared_ptr<platform::View> TRLSplashScreen::hostView() const
{
    // Null when there is no view controller; createViews then builds nothing.
    auto host = viewController();
    return host ? host->view() : nullptr;
}

platform::ActivityIndicatorStyle TRLSplashScreen::activityIndicatorStyle(const std::optional<std::string>& preference)
{
    // An absent preference never equals a string, so it falls through to Gray.
    if (preference == "whiteLarge")
        return platform::ActivityIndicatorStyle::WhiteLarge;
    if (preference == "white")
        return platform::ActivityIndicatorStyle::White;
    return platform::ActivityIndicatorStyle::Gray;
}

void TRLSplashScreen::createViews()
{
    auto host = hostView();
    if (!host)
        return;
    // The host is held only weakly, so the overlay does not keep it alive. destroyViews, or a fade
    // that is cut short, enables touches again.
    host->setUserInteractionEnabled(false);
    m_blockedView = host;

    // Created even when the spinner is hidden, because the fade and destroyViews use
    // m_activityView without a null check.
    m_activityView = platform::ActivityIndicatorView::create(activityIndicatorStyle(setting("TopActivityIndicator")));
    platform::Rect bounds = host->bounds();
    // Centred in the host; the four flexible margins keep it centred as the host resizes. For
    // example, bounds of 320x568 put it at (160, 284).
    m_activityView->setCenter({ bounds.width() / 2, bounds.height() / 2 });
    m_activityView->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin
        | platform::AutoresizingFlexibleRightMargin | platform::AutoresizingFlexibleTopMargin
        | platform::AutoresizingFlexibleBottomMargin);
    m_activityView->startAnimating();

    m_imageView = platform::ImageView::create();
    // The image goes in first, so the spinner added next sits above it.
    host->addSubview(m_imageView);
    if (booleanSetting("ShowSplashScreenSpinner", true))
        host->addSubview(m_activityView);

    // Every change of the host's frame, such as a rotation, picks the image again. Resetting the
    // subscription in destroyViews ends this.
    m_hostViewObservation = host->observeFrameChanges([this] { updateImage(); });
    updateImage();
}

void TRLSplashScreen::destroyViews()
{
    if (m_imageView)
        m_imageView->removeFromSuperview();
    if (m_activityView)
        m_activityView->removeFromSuperview();
    m_imageView.reset();
    m_activityView.reset();
    m_curImageName.reset();
    if (auto blocked = m_blockedView.lock())
        blocked->setUserInteractionEnabled(true);
    m_blockedView.reset();
    // Ends the observation only when there is one.
    m_hostViewObservation.reset();
}

SplashDeviceFlags TRLSplashScreen::getCurrentDevice() const
{
    return deviceFor(runtime().platform().application.mainScreen());
}

SplashDeviceFlags TRLSplashScreen::deviceFor(const platform::Screen& screen)
{
    SplashDeviceFlags device;
    auto idiom = screen.idiom();
    // A screen that reports no idiom counts as a phone.
    device.iPhone = !idiom || *idiom == platform::UserInterfaceIdiom::Phone;
    device.iPad = idiom && *idiom == platform::UserInterfaceIdiom::Pad;
    platform::Rect bounds = screen.bounds();
    // Truncated to an integer, and orientation does not matter: 375x667 and 667x375 both give 667
    // (iPhone6); 414x736 gives iPhone6Plus.
    auto longer = static_cast<long long>(std::max(bounds.width(), bounds.height()));
    device.iPhone5 = device.iPhone && longer == 568;
    device.iPhone6 = device.iPhone && longer == 667;
    device.iPhone6Plus = device.iPhone && longer == 736;
    return device;
}

std::string TRLSplashScreen::getImageName(
    int orientation, TRLScreenOrientationDelegate* delegate, const SplashDeviceFlags& device) const
{
    // With no delegate the mask is 0: no orientation family is supported, so only portrait names
    // come out.
    unsigned mask = delegate ? delegate->supportedInterfaceOrientations() : 0;
    return imageName(
        runtime().platform().bundle.objectForInfoDictionaryKey("UILaunchImageFile"), orientation, mask, device);
}

std::string TRLSplashScreen::imageName(const std::optional<platform::Value>& launchImageFile, int orientation,
    unsigned supportedOrientationsMask, const SplashDeviceFlags& device)
{
    std::string base = "Default";
    // "LaunchImage.png" becomes "LaunchImage", and a directory in the path is kept. A value that
    // is not a string leaves "Default".
    if (launchImageFile && launchImageFile->is_string())
        base = std::filesystem::path(launchImageFile->get<std::string>()).replace_extension().string();

    const unsigned mask = supportedOrientationsMask;
    const bool portraitSupported = mask
        & (TRLOrientationMaskBit(kTRLOrientationPortrait) | TRLOrientationMaskBit(kTRLOrientationPortraitUpsideDown));
    const bool landscapeSupported = mask
        & (TRLOrientationMaskBit(kTRLOrientationLandscapeRight) | TRLOrientationMaskBit(kTRLOrientationLandscapeLeft));
    const bool rotationPossible = portraitSupported && landscapeSupported;
    const bool landscapeNow = platform::isLandscapeOrientation(orientation);
    // When only one family is supported, that family decides, whatever the current orientation;
    // with a mask of 0 the result is portrait.
    const bool landscape = rotationPossible ? landscapeNow : landscapeSupported;

    // The phone sizes are tested first, and only 736 has a landscape name. An iPad in landscape
    // with both families supported gives "Default-Landscape".
    if (device.iPhone5)
        return base + "-568h";
    if (device.iPhone6)
        return base + "-667h";
    if (device.iPhone6Plus)
        return landscape ? base + "-Landscape-736h" : base + "-736h";
    if (device.iPad)
        return landscape ? base + "-Landscape" : base + "-Portrait";
    return base;
}

void TRLSplashScreen::updateImage()
{
    // Also runs from the frame observer, and does nothing once the overlay is gone.
    if (!m_imageView)
        return;
    auto host = viewController();
    const auto& platform = runtime().platform();
    // With no view controller: portrait, a null delegate (mask 0) and portrait names.
    std::string name = getImageName(
        host ? host->interfaceOrientation() : platform::InterfaceOrientationPortrait, host.get(), getCurrentDevice());
    // m_curImageName is empty at first, so the first call always loads. After that the image is
    // loaded only when the name changes.
    if (name != m_curImageName) {
        m_imageView->setImage(platform::Image::named(platform.bundle, name, platform.application.mainScreen().scale()));
        m_curImageName = name;
    }
    // A missing image skips layout. The name stays recorded, so it is not loaded again, but the
    // warning repeats on each call.
    if (m_imageView->image())
        updateBounds();
    else
        runtime().log().format("WARNING: The splashscreen image named {} was not found", name);
}

void TRLSplashScreen::updateBounds()
{
    auto host = viewController();
    auto view = hostView();
    if (!m_imageView || !m_imageView->image() || !view)
        return;
    // Landscape is false when there is no view controller.
    auto placement = placeImage(m_imageView->image()->size(), runtime().platform().application.mainScreen(),
        view->bounds(), host && platform::isLandscapeOrientation(host->interfaceOrientation()));
    m_imageView->setRotation(placement.rotation);
    m_imageView->setFrame(placement.frame);
}

TRLSplashScreen::ImagePlacement TRLSplashScreen::placeImage(
    platform::Size image, const platform::Screen& screen, platform::Rect hostBounds, bool landscape)
{
    // The screen as the host view sees it: turned with the interface.
    platform::Size screenSize = screen.interfaceBounds().size;

    ImagePlacement placement;
    const bool pad = screen.idiom() == platform::UserInterfaceIdiom::Pad;
    // A phone in landscape turns the image a quarter turn and swaps its sides. For example, a
    // 320x568 image becomes 568x320, which matches landscape interface bounds of 568x320, so it
    // keeps its own size.
    if (landscape && !pad) {
        placement.rotation = std::numbers::pi / 2;
        std::swap(image.width, image.height);
    }

    placement.frame = { {}, image };
    // Size is compared with ==, hence the negation.
    if (!(image == screenSize)) {
        // Scaled to cover the host view, anchored at its top-left corner;
        // only sizes above 0 can be scaled.
        double width = hostBounds.width();
        double height = hostBounds.height();
        // Any zero side leaves the frame at the image's own size.
        if (image.width > 0 && image.height > 0 && height > 0) {
            // Covers the host: a host relatively wider than the image scales by width, otherwise
            // by height. For example, host 375x667 (0.56) and image 320x480 (0.67) give scale
            // 667/480 ≈ 1.39, so the image is 444.7x667 and runs past the right edge.
            double scale = width / height > image.width / image.height ? width / image.width : height / image.height;
            placement.frame.size = { image.width * scale, image.height * scale };
        }
    }
    return placement;
}

} // namespace trellis
