// SPDX-License-Identifier: MIT
// The screen plugins in WebKitGTK: the launch image covers the page while it
// loads, and the status bar strip shows the page's colour above the web view.
#include "AppRun.h"
#include "ChildRun.h"
#include "MainViewController.h"
#include "platform/ui/Image.h"
#include "plugins/screen/TRLSplashScreen.h"
#include "plugins/screen/TRLStatusBar.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "support/display/ShownWindow.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <string>

namespace trellis::test {

using platform::test::ShownArea;
using platform::test::ShownPixel;
using platform::test::readShownPixel;
using platform::test::waitUntilShown;

namespace {

// An HTTP server on 127.0.0.1 whose one resource, "/slow.png", answers only
// when the test releases it: a page that uses it cannot finish loading before.
class HeldResourceServer {
public:
    HeldResourceServer()
        : m_server(soup_server_new(nullptr, nullptr))
    {
        soup_server_add_handler(
            m_server, "/slow.png",
            [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
                auto* self = static_cast<HeldResourceServer*>(data);
                g_object_ref(message);
                self->m_held.push_back(message);
                soup_server_message_pause(message);
                if (self->m_released)
                    self->release();
            },
            this, nullptr);
        GError* error = nullptr;
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        soup_server_listen(m_server, address, SoupServerListenOptions(0), &error);
        g_object_unref(address);
        g_object_unref(loopback);
        if (error)
            g_error_free(error);
        GSList* uris = soup_server_get_uris(m_server);
        if (uris) {
            char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
            m_base = text;
            g_free(text);
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~HeldResourceServer()
    {
        release();
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
    }
    // "http://127.0.0.1:<port>/"
    const std::string& base() const { return m_base; }
    std::size_t heldCount() const { return m_held.size(); }
    // Answers every held request (and later ones at once) with a small PNG.
    void release()
    {
        m_released = true;
        static const auto png = platform::Image::fromPixels(1, 1, { 0, 0, 0, 255 })->pngData();
        for (SoupServerMessage* message : m_held) {
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(
                message, "image/png", SOUP_MEMORY_COPY, reinterpret_cast<const char*>(png->data()), png->size());
            soup_server_message_unpause(message);
            g_object_unref(message);
        }
        m_held.clear();
    }

private:
    SoupServer* m_server;
    std::string m_base;
    std::vector<SoupServerMessage*> m_held;
    bool m_released { false };
};

// Spins until the window has drawn what the tree holds now.
void letTheWindowDraw()
{
    int frames = 0;
    spinUntil([&] { return ++frames > 30; }, 5);
}

// The area a widget takes in its window, from the toolkit's own layout.
platform::Rect widgetArea(GtkWidget* widget)
{
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    return platform::makeRect(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

// Resizes the window as a user would and waits until its layout has the size.
::testing::AssertionResult resizeWindow(AppRun& run, int width, int height)
{
    gtk_window_resize(GTK_WINDOW(run.windowWidget()), width, height);
    const bool done = spinUntil([&] {
        return gtk_widget_get_allocated_width(run.windowWidget()) == width
            && gtk_widget_get_allocated_height(run.windowWidget()) == height;
    });
    if (!done)
        return ::testing::AssertionFailure() << "the window stayed "
                                             << gtk_widget_get_allocated_width(run.windowWidget()) << "x"
                                             << gtk_widget_get_allocated_height(run.windowWidget());
    return ::testing::AssertionSuccess();
}

const ShownPixel kLaunchColor { 200, 40, 40 };
const ShownPixel kPageColor { 0, 160, 0 };
// The status bar, loaded at start-up, above the page (not over it).
const char* const kStatusBarAboveThePage
    = R"(<feature name="StatusBar"><param name="ios-package" value="TRLStatusBar" />)"
      R"(<param name="onload" value="true" /></feature>)"
      R"(<preference name="StatusBarOverlaysWebView" value="false" />)";

// The launch screen at start-up, a red launch image, and a green start page
// that cannot finish loading before `server` releases its image.
struct LaunchImageBundle : TestBundle {
    explicit LaunchImageBundle(const HeldResourceServer& server)
        : TestBundle(
            TestBundle::config(R"(<feature name="SplashScreen"><param name="ios-package" value="TRLSplashScreen" />)"
                               R"(<param name="onload" value="true" /></feature><access origin="*" />)"),
            { { "index.html",
                "<html><body style='margin:0;background:rgb(0,160,0)'><script src='trellis.js'></script>"
                "<img src='"
                    + server.base() + "slow.png'></body></html>" } })
    {
        writeFile("Default.png", platform::solidPng(40, 60, 200, 40, 40));
    }
};

} // namespace

TEST_F(EndToEndTest, LaunchImageCoversTheStartPageUntilItHasLoaded)
{
    HeldResourceServer server;
    ASSERT_FALSE(server.base().empty());
    LaunchImageBundle bundle(server);

    AppRun run(bundle.path());
    ASSERT_TRUE(run.launch());
    // On a cold data folder the start-up makes the app's own web view and no
    // other (the engine's user agent comes from its settings).
    EXPECT_EQ(run.engine().webViewsMade(), 1u);
    // The page waits on its image: the overlay stays.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() > 0; }, kEngineStartSeconds));
    letTheWindowDraw();
    EXPECT_EQ(run.pageLoads(), 0);
    auto splash
        = std::static_pointer_cast<TRLSplashScreen>(run.app().viewController()->pluginObjects().at("TRLSplashScreen"));
    ASSERT_TRUE(splash->imageView());
    const int width = gtk_widget_get_allocated_width(run.windowWidget());
    const int height = gtk_widget_get_allocated_height(run.windowWidget());
    EXPECT_TRUE(waitUntilShown(run.windowWidget(), { { width / 4, height * 3 / 4, kLaunchColor } }, "launch-image"));
    EXPECT_EQ(run.pageLoads(), 0);

    server.release();
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() > 0; }));
    EXPECT_FALSE(splash->imageView());
    ASSERT_TRUE(spinUntil([&] { return run.evaluate("document.readyState") == "complete"; }));
    EXPECT_TRUE(waitUntilShown(run.windowWidget(), { { width / 4, height * 3 / 4, kPageColor } }, "launch-image-gone"));
    // The user agent read from the settings is the one the page sends, with
    // the host's id behind it.
    const auto stored = run.runtime().platform().defaults.string("Trellis-User-Agent");
    ASSERT_TRUE(stored);
    EXPECT_EQ(run.evaluate("navigator.userAgent").rfind(*stored + " (", 0), 0u) << *stored;
    EXPECT_EQ(run.engine().webViewsMade(), 1u);
}

// From the launch image to the page's first frame the window shows one or
// the other (or the page's blank canvas), never black: read from the window
// at every turn of the main loop while the launch image goes.
TEST_F(EndToEndTest, TheWindowShowsNoBlackBetweenTheLaunchImageAndThePage)
{
    HeldResourceServer server;
    ASSERT_FALSE(server.base().empty());
    LaunchImageBundle bundle(server);
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launch());
    GtkWidget* window = run.windowWidget();
    const int points[][2] = { { 200, 450 }, { 400, 300 }, { 600, 150 } };
    int blackSamples = 0, samples = 0;
    // Every point, once; answers whether all show the colour.
    auto sample = [&](ShownPixel wanted) {
        bool all = true;
        for (const auto& point : points) {
            ShownPixel pixel = readShownPixel(window, point[0], point[1]);
            ++samples;
            if (pixel.isBlack())
                ++blackSamples;
            all = all && near(pixel, wanted);
        }
        return all;
    };
    ASSERT_TRUE(spinUntil([&] { return sample(kLaunchColor); }, kEngineStartSeconds));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() > 0; }, kEngineStartSeconds));
    server.release();
    ASSERT_TRUE(spinUntil([&] { return sample(kPageColor); }));
    // A few frames more: the page stays.
    int frames = 0;
    spinUntil([&] {
        sample(kPageColor);
        return ++frames > 30;
    });
    EXPECT_EQ(blackSamples, 0) << "of " << samples;
}

TEST_F(EndToEndTest, StatusBarStripShowsThePageColourAboveTheWebView)
{
    TestBundle bundle(
        TestBundle::config(kStatusBarAboveThePage),
        { { "index.html",
            "<html><body style='margin:0;background:rgb(0,160,0)'><script src='trellis.js'></script><script>"
            "document.addEventListener('deviceready', function () {"
            "  trellis.exec(null, null, 'StatusBar', 'backgroundColorByHexString', ['#FF8000']);"
            "  trellis.exec(null, null, 'StatusBar', 'styleLightContent', []);"
            "  trellis.exec(function (v) { window.barVisible = v; }, null, 'StatusBar', '_ready', []);"
            "});</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.barVisible === true"));
    auto bar = std::static_pointer_cast<TRLStatusBar>(run.app().viewController()->pluginObjects().at("TRLStatusBar"));
    EXPECT_EQ(bar->statusBarBackgroundView()->backgroundColor(), (platform::Color { 1, 128 / 255.0, 0, 1 }));
    EXPECT_EQ(run.application().statusBar().style(), platform::StatusBarStyleLightContent);
    // The web view starts below the bar.
    EXPECT_EQ(run.webView()->frame(), platform::makeRect(0, 20, 800, 580));

    // Between the bar's texts: the strip's colour; below the bar: the page.
    EXPECT_TRUE(waitUntilShown(run.windowWidget(),
        { { 200, 10, { 255, 128, 0 } }, { 200, 22, kPageColor }, { 400, 300, kPageColor } }, "status-bar"));

    // On the display, the bar shows nothing a desktop does not know (no
    // carrier, clock or battery): the strip's colour at its sides, the
    // application's name in white (light content) in its middle.
    const ShownArea barShown(run.windowWidget(), 0, 0, 800, 20);
    ASSERT_TRUE(barShown.valid());
    int sideMarks = 0, nameMarks = 0;
    for (int y = 2; y < 18; ++y) {
        for (int x = 0; x < 800; ++x) {
            const ShownPixel pixel = barShown.at(x, y);
            if (x < 800 / 3 || x >= 800 * 2 / 3)
                sideMarks += !near(pixel, { 255, 128, 0 });
            else
                nameMarks += near(pixel, { 255, 255, 255 });
        }
    }
    EXPECT_EQ(sideMarks, 0);
    EXPECT_GT(nameMarks, 5);

    // A tap on the bar reaches the page.
    const auto first = bar->eventsCallbackId();
    run.evaluate("trellis.exec(function (e) { if (e && e.type === 'tap') window.tapped = true; }, null,"
                 " 'StatusBar', '_ready', []); 1");
    ASSERT_TRUE(spinUntil([&] { return bar->eventsCallbackId() != first; }));
    run.application().statusBar().tap();
    EXPECT_TRUE(run.waitForScript("window.tapped === true"));
}

TEST_F(EndToEndTest, TheWindowIsTheScreenAndTheWebViewFillsItBelowTheBar)
{
    TestBundle bundle(
        TestBundle::config(kStatusBarAboveThePage),
        { { "index.html",
            "<html><body style='margin:0;background:rgb(0,160,0)'><script src='trellis.js'></script><script>"
            "window.bar = function (action, args) { trellis.exec(null, null, 'StatusBar', action, args); };"
            "document.addEventListener('deviceready', function () {"
            "  trellis.exec(function (v) { window.barVisible = v; }, null, 'StatusBar', '_ready', []);"
            "});</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.barVisible === true"));
    auto webView = std::dynamic_pointer_cast<platform::WebKitWebView>(run.webView());
    ASSERT_TRUE(webView);
    auto& screen = run.application().mainScreen();

    // Larger than the first size, then smaller: the screen, its orientation
    // and the host view follow the window.
    struct Size {
        int width, height;
        bool landscape;
    };
    for (Size size : { Size { 1000, 700, true }, Size { 420, 560, false } }) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(resizeWindow(run, size.width, size.height));
        EXPECT_EQ(screen.interfaceBounds(), platform::makeRect(0, 0, size.width, size.height));
        EXPECT_EQ(platform::isLandscapeOrientation(screen.interfaceOrientation()), size.landscape);
        EXPECT_EQ(run.app().viewController()->view()->frame(), platform::makeRect(0, 0, size.width, size.height));

        // Each change of the bar leaves the web view filling the window below
        // the bar, in the view tree and in the toolkit's layout.
        struct Step {
            const char* script;
            int top; // where the page begins
        } steps[] = {
            { "bar('hide', [])", 0 },
            { "bar('show', [])", 20 },
            { "bar('overlaysWebView', [true])", 0 },
            { "bar('overlaysWebView', [false])", 20 },
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.script);
            run.evaluate(std::string(step.script) + "; 1");
            const auto wanted = platform::makeRect(0, step.top, size.width, size.height - step.top);
            ASSERT_TRUE(spinUntil([&] { return widgetArea(webView->widget()) == wanted; }))
                << "web view at " << widgetArea(webView->widget()).x() << "," << widgetArea(webView->widget()).y()
                << " " << widgetArea(webView->widget()).width() << "x" << widgetArea(webView->widget()).height();
            EXPECT_EQ(webView->frame(), wanted);
            EXPECT_TRUE(run.waitForScript("window.innerWidth + 'x' + window.innerHeight",
                std::to_string(size.width) + "x" + std::to_string(size.height - step.top)));
        }
    }
}

// The app's web view has a black background once its page has loaded; when
// the window grows, the new part of the page area shows the page (or what is
// behind the web view) while the engine draws its new size, never black.
// Before the application paints at all (it is busy), the X server shows the
// new part by itself: in the window's background colour, not black.
TEST_F(EndToEndTest, AGrowingWindowShowsNoBlackWhileThePageRedraws)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body style='margin:0;background:rgb(0,160,0)'></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("document.readyState === 'complete'"));
    letTheWindowDraw();
    platform::test::resizeOnTheServer(run.windowWidget(), 860, 660);
    const auto exposed = platform::test::readServerPixel(run.windowWidget(), 850, 650);
    EXPECT_FALSE(exposed.isBlack() || exposed.red < 0)
        << exposed.red << "," << exposed.green << "," << exposed.blue;
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_allocated_width(run.windowWidget()) == 860; }));
    for (const auto& size : { std::pair { 900, 700 }, std::pair { 1100, 820 } }) {
        const int width = size.first;
        const int height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        gtk_window_resize(GTK_WINDOW(run.windowWidget()), width, height);
        // A point of the area the window gained, read at every turn of the
        // loop until the page shows there.
        int blackSamples = 0;
        ASSERT_TRUE(spinUntil([&] {
            if (gtk_widget_get_allocated_width(run.windowWidget()) != width)
                return false;
            ShownPixel pixel = readShownPixel(run.windowWidget(), width - 10, height - 10);
            if (pixel.isBlack())
                ++blackSamples;
            return bool(near(pixel, kPageColor));
        }));
        EXPECT_EQ(blackSamples, 0);
    }
}

} // namespace trellis::test
