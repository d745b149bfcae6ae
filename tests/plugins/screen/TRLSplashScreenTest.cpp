// SPDX-License-Identifier: MIT
#include "plugins/screen/TRLSplashScreen.h"

#include "ScreenHost.h"
#include "platform/scripted/ScriptedWebView.h"
#include "platform/ui/ViewTransition.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numbers>

using namespace trellis;
using namespace trellis::test;

namespace {

// The two feature entries differ only in the flag: with true the plugin exists as soon as the host
// starts, with false it is made on its first call.
const std::string kSplashOnload = feature("SplashScreen", "TRLSplashScreen", true);
const std::string kSplashOnCall = feature("SplashScreen", "TRLSplashScreen", false);

// The orientation list of Info.plist.
std::string orientations(std::initializer_list<const char*> names)
{
    // Wraps each given name into an Info.plist string entry, e.g. {"Portrait"} gives one
    // "<string>UIInterfaceOrientationPortrait</string>" inside the array.
    std::string list = "<key>UISupportedInterfaceOrientations</key><array>";
    for (const char* name : names)
        list += std::string("<string>UIInterfaceOrientation") + name + "</string>";
    return list + "</array>";
}

// True only when the view is non-null and is a direct subview of the host view; a view nested
// deeper counts as absent.
bool inHostView(ScreenHost& app, const std::shared_ptr<platform::View>& view)
{
    const auto& subviews = app.host->view()->subviews();
    return view && std::find(subviews.begin(), subviews.end(), view) != subviews.end();
}

} // namespace

TEST(SplashScreenImageName, FollowsTheDeviceAndTheOrientations)
{
    // The mask values: portrait is 2|4 = 6, landscape is 8|16 = 24, and both is 30, the union of
    // the two.
    const unsigned portrait = 2 | 4, landscape = 8 | 16, both = 30;
    SplashDeviceFlags phone { .iPhone = true };
    SplashDeviceFlags phone5 { .iPhone = true, .iPhone5 = true };
    SplashDeviceFlags phone6 { .iPhone = true, .iPhone6 = true };
    SplashDeviceFlags plus { .iPhone = true, .iPhone6Plus = true };
    SplashDeviceFlags pad { .iPad = true };
    // Each case gives the configured file value, the device flags, the current orientation, the
    // supported mask and the expected base name.
    struct Case {
        std::optional<platform::Value> file;
        SplashDeviceFlags device;
        int orientation;
        unsigned mask;
        const char* name;
    };
    const std::optional<platform::Value> none;
    // A file name keeps its directory and loses its extension before the size suffix is added:
    // "Launch.png" on a 568h phone gives "Launch-568h". A non-text value such as 12 is treated as
    // absent and gives "Default". A pad with mask 0 falls back to portrait.
    for (const Case& c : std::initializer_list<Case> {
             { none, phone, 1, portrait, "Default" },
             { none, phone, 3, both, "Default" },
             { none, phone5, 4, both, "Default-568h" }, // whatever the orientation
             { none, phone6, 1, portrait, "Default-667h" },
             { none, plus, 3, both, "Default-Landscape-736h" },
             { none, plus, 1, both, "Default-736h" },
             { none, plus, 1, landscape, "Default-Landscape-736h" }, // no rotation: what is supported
             { none, plus, 3, portrait, "Default-736h" },
             { none, pad, 3, both, "Default-Landscape" },
             { none, pad, 2, both, "Default-Portrait" },
             { none, pad, 4, portrait, "Default-Portrait" }, // held in landscape, portrait only
             { none, pad, 1, landscape, "Default-Landscape" },
             { none, pad, 1, 0, "Default-Portrait" },
             { platform::Value("Launch.png"), phone5, 1, portrait, "Launch-568h" },
             { platform::Value("images/Splash"), pad, 3, both, "images/Splash-Landscape" },
             { platform::Value(12), phone, 1, portrait, "Default" },
         }) {
        EXPECT_EQ(TRLSplashScreen::imageName(c.file, c.orientation, c.mask, c.device), c.name)
            << (c.file ? c.file->dump() : "none") << " " << c.orientation << " " << c.mask;
    }
}

// getCurrentDevice reads the main screen each time, so changing bounds and idiom between cases is
// enough without restarting the host.
TEST(SplashScreenDevice, ComesFromTheScreen)
{
    ScreenHost app(screenBundle(kSplashOnCall));
    app.start();
    auto splash = std::static_pointer_cast<TRLSplashScreen>(app.host->getCommandInstance("SplashScreen"));
    auto& screen = app.application().mainScreen();
    struct Case {
        platform::Rect bounds;
        std::optional<platform::UserInterfaceIdiom> idiom;
        bool iPhone, iPad, five, six, plus;
    };
    using platform::UserInterfaceIdiom;
    // The longer side decides the phone size whatever the orientation: 667×375 counts as a 667h
    // phone, and no idiom is treated as a phone. The pad case sets no size flag although its 568
    // matches a 568h phone.
    for (const Case& c : std::initializer_list<Case> {
             { platform::makeRect(0, 0, 320, 568.9), UserInterfaceIdiom::Phone, true, false, true, false, false },
             { platform::makeRect(0, 0, 667, 375), std::nullopt, true, false, false, true, false },
             { platform::makeRect(0, 0, 414, 736), UserInterfaceIdiom::Phone, true, false, false, false, true },
             { platform::makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone, true, false, false, false, false },
             { platform::makeRect(0, 0, 768, 568), UserInterfaceIdiom::Pad, false, true, false, false, false },
         }) {
        screen.setBounds(c.bounds);
        screen.setIdiom(c.idiom);
        auto device = splash->getCurrentDevice();
        EXPECT_EQ(device.iPhone, c.iPhone);
        EXPECT_EQ(device.iPad, c.iPad);
        EXPECT_EQ(device.iPhone5, c.five);
        EXPECT_EQ(device.iPhone6, c.six);
        EXPECT_EQ(device.iPhone6Plus, c.plus);
    }
}

TEST(SplashScreen, OnloadCoversTheHostViewUntilTheFirstPageHasLoaded)
{
    // The bundle carries a 320×480 Default.png on the default 320×480 screen, so the image needs
    // no scaling.
    ScreenHost app(screenBundle(kSplashOnload, {}, { { "Default.png", solidPng(320, 480) } }));
    app.start();
    auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
    ASSERT_TRUE(splash);
    auto hostView = app.host->view();
    // Created at startup, the splash is already in the host view before any page has loaded.
    ASSERT_TRUE(inHostView(app, splash->imageView()));
    // Over the web view, the spinner over the image.
    EXPECT_EQ(hostView->subviews().front(), app.webView());
    EXPECT_EQ(hostView->subviews().back(), splash->activityView());
    EXPECT_FALSE(hostView->isUserInteractionEnabled());
    EXPECT_EQ(splash->currentImageName(), "Default");
    EXPECT_EQ(splash->imageView()->frame(), platform::makeRect(0, 0, 320, 480)); // screen-sized: its own size
    EXPECT_EQ(splash->activityView()->style(), platform::ActivityIndicatorStyle::Gray);
    // The spinner sits at the midpoint of the 320×480 screen.
    EXPECT_EQ(splash->activityView()->center(), (platform::Point { 160, 240 }));
    EXPECT_EQ(splash->activityView()->autoresizingMask(), 45u);
    EXPECT_TRUE(splash->activityView()->isAnimating());

    app.settle(); // the start page loads: hidden at once, no fade
    EXPECT_FALSE(splash->isVisible());
    // Once hidden, the image view is released rather than kept hidden, so the accessor answers
    // null.
    EXPECT_FALSE(splash->imageView());
    EXPECT_EQ(hostView->subviews().size(), 1u);
    EXPECT_TRUE(hostView->isUserInteractionEnabled());

    // A later page load finds nothing to hide.
    app.webView()->loadRequest(platform::UrlRequest { *platform::Url::parse("file:///other.html") });
    // The splash is already gone, so this load must leave only the web view and must log no
    // warning.
    app.settle();
    EXPECT_EQ(hostView->subviews().size(), 1u);
    EXPECT_FALSE(app.env.log.containsSubstring("WARNING"));
}

// With AutoHideSplashScreen false the first page load leaves the overlay up, and only the page's
// hide call removes it.
TEST(SplashScreen, StaysWithoutAutoHideUntilThePageHidesIt)
{
    ScreenHost app(screenBundle(
        kSplashOnload + preference("AutoHideSplashScreen", "false"), {}, { { "Default.png", solidPng(10, 10) } }));
    app.start();
    app.settle();
    auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
    EXPECT_TRUE(splash->imageView());
    // Without a fade, hide removes the views and gives touches back within the call.
    app.call("SplashScreen", "hide");
    EXPECT_FALSE(splash->imageView());
    EXPECT_TRUE(app.host->view()->isUserInteractionEnabled());
    // No result for either action.
    app.call("SplashScreen", "show");
    EXPECT_TRUE(splash->imageView());
    EXPECT_TRUE(app.page->callbacks().empty());
}

// With the on-call feature nothing exists after startup. The first command creates the plugin in
// its shown state and then applies the requested action.
TEST(SplashScreen, FirstCallCreatesItShowingThenTheActionRuns)
{
    ScreenHost app(screenBundle(
        kSplashOnCall + preference("FadeSplashScreen", "true"), {}, { { "Default.png", solidPng(10, 10) } }));
    app.start();
    app.settle();
    EXPECT_FALSE(app.plugin<TRLSplashScreen>("TRLSplashScreen"));
    app.call("SplashScreen", "hide");
    auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
    ASSERT_TRUE(splash);
    // Shown by its creation, now fading out over the default 0.25 s.
    EXPECT_FALSE(splash->isVisible());
    ASSERT_TRUE(splash->imageView());
    // Halfway through the 0.25 s fade both views are at alpha 0.5, so the fade runs linearly from
    // 1 to 0.
    app.advance(0.125);
    EXPECT_NEAR(splash->imageView()->alpha(), 0.5, 0.01);
    EXPECT_NEAR(splash->activityView()->alpha(), 0.5, 0.01);
    // Touches stay blocked for the whole fade and return only when the views are removed at its
    // end.
    EXPECT_FALSE(app.host->view()->isUserInteractionEnabled());
    app.advance(0.125);
    EXPECT_FALSE(splash->imageView());
    EXPECT_TRUE(app.host->view()->isUserInteractionEnabled());
}

TEST(SplashScreen, FadeDurations)
{
    struct Case {
        std::string preferences;
        double duration;
    };
    // A fade needs FadeSplashScreen set to a true value such as "true" or "yes". The duration then
    // defaults to 0.25. "1.5s" reads as 1.5, while "0", "fast" and "-3" all mean no fade.
    for (const Case& c : std::initializer_list<Case> {
             { "", 0 },
             { preference("FadeSplashScreenDuration", "2"), 0 }, // no fade asked
             { preference("FadeSplashScreen", "false") + preference("FadeSplashScreenDuration", "2"), 0 },
             { preference("FadeSplashScreen", "true"), 0.25 },
             { preference("FadeSplashScreen", "yes") + preference("FadeSplashScreenDuration", "1.5s"), 1.5 },
             { preference("FadeSplashScreen", "true") + preference("FadeSplashScreenDuration", "0"), 0 },
             { preference("FadeSplashScreen", "true") + preference("FadeSplashScreenDuration", "fast"), 0 },
             { preference("FadeSplashScreen", "true") + preference("FadeSplashScreenDuration", "-3"), 0 },
         }) {
        SCOPED_TRACE(c.preferences);
        ScreenHost app(screenBundle(kSplashOnload + preference("AutoHideSplashScreen", "false") + c.preferences, {},
            { { "Default.png", solidPng(10, 10) } }));
        app.start();
        app.settle();
        auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
        app.call("SplashScreen", "hide");
        // A zero duration means the hide took effect at once, so there is no timing to check.
        if (c.duration == 0) {
            EXPECT_FALSE(splash->imageView());
            continue;
        }
        // The image must still be there 0.02 s before the expected end and gone 0.02 s after it.
        app.advance(c.duration - 0.02);
        EXPECT_TRUE(splash->imageView());
        app.advance(0.04);
        EXPECT_FALSE(splash->imageView());
    }
}

TEST(SplashScreen, SpinnerStylesAndPlacement)
{
    using Style = platform::ActivityIndicatorStyle;
    struct Case {
        std::string preferences;
        Style style;
        bool shown;
    };
    // Only the exact names "whiteLarge" and "white" choose a style. Any other text, including a
    // differently cased name, keeps Gray.
    for (const Case& c : std::initializer_list<Case> {
             { preference("TopActivityIndicator", "whiteLarge"), Style::WhiteLarge, true },
             { preference("TopActivityIndicator", "white"), Style::White, true },
             { preference("TopActivityIndicator", "WhiteLarge"), Style::Gray, true }, // exact names only
             { preference("TopActivityIndicator", "gray"), Style::Gray, true },
             { preference("ShowSplashScreenSpinner", "false"), Style::Gray, false },
         }) {
        SCOPED_TRACE(c.preferences);
        ScreenHost app(screenBundle(kSplashOnload + c.preferences, {}, { { "Default.png", solidPng(10, 10) } }));
        // A 400×600 screen makes the expected centre 200,300, which moves to 300,200 once the
        // interface turns and the host bounds swap.
        app.application().mainScreen().setBounds(platform::makeRect(0, 0, 400, 600));
        app.start();
        auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
        ASSERT_TRUE(splash->activityView());
        EXPECT_EQ(splash->activityView()->style(), c.style);
        EXPECT_EQ(splash->activityView()->center(), (platform::Point { 200, 300 }));
        // With ShowSplashScreenSpinner false the spinner is still made and animating, only never
        // added to the host view.
        EXPECT_TRUE(splash->activityView()->isAnimating()); // made and animating either way
        EXPECT_EQ(inHostView(app, splash->activityView()), c.shown);
        // Shown, it stays centred when the host view turns.
        app.application().mainScreen().setInterfaceOrientation(platform::InterfaceOrientationLandscapeRight);
        // A spinner left out of the host view is not required to follow the turn.
        if (c.shown) {
            EXPECT_EQ(splash->activityView()->center(), (platform::Point { 300, 200 }));
        }
    }
}

// Three subviews mean web view, image and spinner. The wanted state (isVisible) and the presence
// of the views can disagree after a fade.
TEST(SplashScreen, HideAndShowRepeatedAndDuringAFade)
{
    ScreenHost app(screenBundle(kSplashOnload + preference("AutoHideSplashScreen", "false")
            + preference("FadeSplashScreen", "true") + preference("FadeSplashScreenDuration", "1"),
        {}, { { "Default.png", solidPng(10, 10) } }));
    app.start();
    app.settle();
    auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
    auto hostView = app.host->view();

    app.call("SplashScreen", "show"); // already shown: nothing
    EXPECT_EQ(hostView->subviews().size(), 3u);

    // The 1 s fade is half done when the second hide and the show arrive. Neither restarts the
    // fade nor adds views.
    app.call("SplashScreen", "hide");
    app.advance(0.5);
    app.call("SplashScreen", "hide"); // hiding during the fade: nothing more
    app.call("SplashScreen", "show"); // wanted again, the fading views stay
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(hostView->subviews().size(), 3u);
    // At 1.1 s the original fade completes and removes the views, even though show was called
    // during it.
    app.advance(0.6);
    // The fade ended the overlay though it is wanted.
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(splash->imageView());
    EXPECT_EQ(hostView->subviews().size(), 1u);
    EXPECT_TRUE(hostView->isUserInteractionEnabled());
    // Views already gone and state still wanted: two hides leave nothing to undo, and the next
    // show builds fresh views.
    app.call("SplashScreen", "hide"); // nothing to remove, no observation to end
    app.call("SplashScreen", "hide");
    app.call("SplashScreen", "show");
    EXPECT_TRUE(splash->imageView());

    // A fade cut short (another transition on the host view) leaves the
    // transparent views but gives the host view its touches back.
    app.call("SplashScreen", "hide");
    app.advance(0.2);
    // A second transition on the host view interrupts the splash fade before it completes, so the
    // completion that removes the views never runs.
    platform::ViewTransition::run(app.env.mainLoop, app.env.clock, hostView, 0.1, [] {}, {});
    app.advance(0.2);
    EXPECT_TRUE(splash->imageView());
    EXPECT_EQ(splash->imageView()->alpha(), 0);
    EXPECT_TRUE(hostView->isUserInteractionEnabled());
}

TEST(SplashScreen, ImageLayout)
{
    struct Case {
        const char* name;
        platform::Rect screen;
        std::optional<platform::UserInterfaceIdiom> idiom;
        int orientation;
        std::string infoBody;
        std::pair<int, int> imagePixels;
        double scale;
        platform::Rect frame;
        double rotation;
    };
    using platform::makeRect;
    using platform::UserInterfaceIdiom;
    // All three orientations are listed so the landscape cases are allowed to use landscape
    // images.
    const std::string all = orientations({ "Portrait", "LandscapeLeft", "LandscapeRight" });
    // The image is scaled to cover the screen: 100×200 scaled to width 320 becomes 320×640, and
    // 200×100 scaled to height 480 becomes 960×480. A @2x 640×960 image at scale 2 is 320×480
    // points. A phone in landscape shows the portrait image turned by π/2 in a 480×320 frame,
    // while a pad uses its landscape image unturned.
    for (const Case& c : std::initializer_list<Case> {
             { "screen-sized at its own size", makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone, 1, "", { 320, 480 },
                 1, makeRect(0, 0, 320, 480), 0 },
             { "@2x counts in points", makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone, 1, "", { 640, 960 }, 2,
                 makeRect(0, 0, 320, 480), 0 },
             { "wider view: scaled by width", makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone, 1, "", { 100, 200 },
                 1, makeRect(0, 0, 320, 640), 0 },
             { "taller view: scaled by height", makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone, 1, "",
                 { 200, 100 }, 1, makeRect(0, 0, 960, 480), 0 },
             { "phone in landscape: turned, swapped size matches", makeRect(0, 0, 320, 480), UserInterfaceIdiom::Phone,
                 3, all, { 320, 480 }, 1, makeRect(0, 0, 480, 320), std::numbers::pi / 2 },
             { "pad in landscape: not turned", makeRect(0, 0, 768, 1024), UserInterfaceIdiom::Pad, 4, all,
                 { 1024, 768 }, 1, makeRect(0, 0, 1024, 768), 0 },
         }) {
        SCOPED_TRACE(c.name);
        const bool pad = c.idiom == UserInterfaceIdiom::Pad;
        // The only pad case is landscape, so it needs the Default-Landscape file. The scale-2 case
        // needs the @2x variant.
        std::string file = pad ? "Default-Landscape" : "Default";
        if (c.scale == 2)
            file += "@2x";
        ScreenHost app(screenBundle(
            kSplashOnload, c.infoBody, { { file + ".png", solidPng(c.imagePixels.first, c.imagePixels.second) } }));
        auto& screen = app.application().mainScreen();
        screen.setBounds(c.screen);
        screen.setScale(c.scale);
        screen.setIdiom(c.idiom);
        // Screen state is set before start, so the very first image already reflects it.
        screen.setInterfaceOrientation(c.orientation);
        app.start();
        auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
        ASSERT_TRUE(splash->imageView()->image());
        EXPECT_EQ(splash->imageView()->frame(), c.frame);
        EXPECT_DOUBLE_EQ(splash->imageView()->rotation(), c.rotation);
    }
}

TEST(SplashScreen, TurningReloadsOnlyWhenTheNameChangesAndMissingImagesAreLogged)
{
    // Only the portrait pad image is bundled, so the landscape name has no file behind it.
    ScreenHost app(screenBundle(kSplashOnload, orientations({ "Portrait", "LandscapeLeft" }),
        { { "Default-Portrait.png", solidPng(768, 1024) } }));
    auto& screen = app.application().mainScreen();
    screen.setBounds(platform::makeRect(0, 0, 768, 1024));
    screen.setIdiom(platform::UserInterfaceIdiom::Pad);
    app.start();
    auto splash = app.plugin<TRLSplashScreen>("TRLSplashScreen");
    auto portraitImage = splash->imageView()->image();
    ASSERT_TRUE(portraitImage);
    EXPECT_EQ(splash->currentImageName(), "Default-Portrait");

    // Upside-down portrait still maps to "Default-Portrait", so the same image object stays and
    // nothing is reloaded or logged.
    screen.setInterfaceOrientation(platform::InterfaceOrientationPortraitUpsideDown);
    EXPECT_EQ(splash->imageView()->image(), portraitImage); // same name: kept
    EXPECT_FALSE(app.env.log.containsSubstring("WARNING"));

    screen.setInterfaceOrientation(platform::InterfaceOrientationLandscapeLeft);
    EXPECT_EQ(splash->currentImageName(), "Default-Landscape");
    // The missing landscape image leaves the view with no image instead of keeping the old one.
    EXPECT_FALSE(splash->imageView()->image());
    EXPECT_TRUE(app.env.log.contains("WARNING: The splashscreen image named Default-Landscape was not found"));
    // The overlay stays, transparent, and keeps the touches.
    EXPECT_FALSE(app.host->view()->isUserInteractionEnabled());
}
