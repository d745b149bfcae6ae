// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"
#include "TRLScreenOrientationDelegate.h"
#include "platform/foundation/Observers.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

#include <memory>
#include <optional>
#include <string>

namespace trellis {

// What the launch image's name depends on, worked out afresh for each image
// update from the main screen (its longer side in points) and its idiom.
struct SplashDeviceFlags {
    bool iPhone { false }; // the idiom is phone, or the device does not answer
    bool iPad { false };
    bool iPhone5 { false }; // a phone whose longer side is 568
    bool iPhone6 { false }; // ... 667
    bool iPhone6Plus { false }; // ... 736
};

// The launch-screen overlay: covers the host view with the launch image and
// a spinner from its creation until the main web view's page has loaded
// (unless "AutoHideSplashScreen" is false), optionally fading out. The host
// view takes no touches while the overlay is shown. Page actions "show" and
// "hide" send no result. Main thread only.
//
// Preferences: "AutoHideSplashScreen" (true), "FadeSplashScreen" (false),
// "FadeSplashScreenDuration" (0.25 s; negative reads as 0),
// "ShowSplashScreenSpinner" (true), "TopActivityIndicator" ("whiteLarge",
// "white", else gray). Info.plist "UILaunchImageFile" names the images
// ("Default" without it).
class TRLSplashScreen : public TRLPlugin {
public:
    TRLSplashScreen(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);

    const TRLPluginActionTable& actions() const override;
    // Observes the page loads of this plugin's own web view, then shows the overlay.
    void pluginInitialize() override;

    void show(const TRLInvokedUrlCommand& command);
    void hide(const TRLInvokedUrlCommand& command);
    // The main web view's page has loaded: hides unless "AutoHideSplashScreen" is false.
    void pageDidLoad();

    // Shows or hides (a fade when "FadeSplashScreen" is on). Showing while a
    // fade-out runs keeps the fading views: the fade still ends the overlay.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }

    SplashDeviceFlags getCurrentDevice() const;
    // The device flags of a screen: its idiom and its longer side.
    static SplashDeviceFlags deviceFor(const platform::Screen& screen);
    // The image name for the orientation the interface is in, the
    // orientations the delegate supports and the device: the base name
    // ("UILaunchImageFile" without its extension, else "Default") with
    // "-568h", "-667h", "-736h" / "-Landscape-736h", "-Portrait" /
    // "-Landscape" as the device asks.
    std::string getImageName(
        int orientation, TRLScreenOrientationDelegate* delegate, const SplashDeviceFlags& device) const;
    static std::string imageName(const std::optional<platform::Value>& launchImageFile, int orientation,
        unsigned supportedOrientationsMask, const SplashDeviceFlags& device);
    // Loads the image when its name changed, then lays it out; logs a
    // missing image.
    void updateImage();
    // Places the image: its own size when it matches the screen (turned on
    // a phone in landscape), else scaled to cover the host view from its
    // top-left corner.
    void updateBounds();
    // Where an image of `imageSize` goes over a host view of `hostBounds` on
    // `screen`, and its turn: what `updateBounds` sets (`landscape`: the
    // interface's orientation is landscape).
    struct ImagePlacement {
        platform::Rect frame;
        double rotation { 0 };
    };
    static ImagePlacement placeImage(
        platform::Size imageSize, const platform::Screen& screen, platform::Rect hostBounds, bool landscape);

    // The overlay's views; null while no overlay exists.
    const std::shared_ptr<platform::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityView() const { return m_activityView; }
    const std::optional<std::string>& currentImageName() const { return m_curImageName; }
    static platform::ActivityIndicatorStyle activityIndicatorStyle(const std::optional<std::string>& preference);

private:
    std::shared_ptr<platform::View> hostView() const;
    std::optional<std::string> setting(std::string_view name) const;
    bool booleanSetting(std::string_view name, bool absent) const;
    // The fade's length: 0 unless "FadeSplashScreen" is true.
    double fadeDuration() const;
    void createViews();
    void destroyViews();

    std::shared_ptr<platform::ActivityIndicatorView> m_activityView;
    std::shared_ptr<platform::ImageView> m_imageView;
    std::optional<std::string> m_curImageName;
    bool m_visible { false };
    // The host view whose touches the overlay took, and its frame observer.
    std::weak_ptr<platform::View> m_blockedView;
    platform::Subscription m_hostViewObservation;
};

} // namespace trellis
