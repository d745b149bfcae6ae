// SPDX-License-Identifier: MIT
// trellis-run's start as a user sees it on a desktop of the test's own: the
// window and what it shows before the engine is up.
#include "AppRun.h"
#include "ChildRun.h"
#include "support/TestPlatform.h"
#include "support/display/ShownWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

namespace trellis::test {

namespace {

// How many processes of the engine (its web and network processes) run
// under `parent`.
int engineProcessesOf(GPid parent)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        const int ppid = std::atoi(line.c_str() + close + 4);
        if (ppid == parent && name.starts_with("WebKit"))
            ++count;
    }
    closedir(proc);
    return count;
}

// The middle pixel of `window` as the server holds it; -1s when unreadable.
platform::test::ShownPixel middleOf(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    XImage* image
        = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return {};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return { int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff) };
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

// The window appears at once with the bundle's launch image, before the
// engine has started a process (the launch-screen overlay then shows the same
// image over the page until it has loaded), and shows nothing black on its
// way there.
TEST(DesktopLaunch, TheWindowShowsTheLaunchImageBeforeTheEngineStarts)
{
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    TestBundle bundle(TestBundle::config("<feature name=\"SplashScreen\"><param name=\"ios-package\" "
                                         "value=\"TRLSplashScreen\" /><param name=\"onload\" value=\"true\" /></feature>"),
        { { "index.html", "<html><body>page</body></html>" } });
    bundle.writeFile("Default.png", platform::solidPng(64, 48, 200, 40, 40));
    const platform::test::ShownPixel launchColor { 200, 40, 40 };
    platform::TemporaryFolder data;

    Display* display = XOpenDisplay(desktop.environment().at("DISPLAY").c_str());
    ASSERT_TRUE(display);
    XSetErrorHandler(ignoreXErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() }, desktop.environment());

    // The app's window: the first one mapped at an application's size.
    Window window = 0;
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!window && g_get_monotonic_time() < deadline) {
        while (!window && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            XWindowAttributes attributes;
            if (event.type == MapNotify && XGetWindowAttributes(display, event.xmap.window, &attributes)
                && attributes.width >= 200 && attributes.height >= 200)
                window = event.xmap.window;
        }
        if (!window)
            g_usleep(1000);
    }
    ASSERT_TRUE(window) << run.output();
    // From its mapping until the launch image shows, read as fast as the
    // server answers.
    int blackReads = 0;
    int enginesWhenShown = -1;
    while (g_get_monotonic_time() < deadline) {
        const auto pixel = middleOf(display, window);
        if (pixel.isBlack())
            ++blackReads;
        if (platform::test::near(pixel, launchColor)) {
            enginesWhenShown = engineProcessesOf(run.pid());
            break;
        }
    }
    EXPECT_EQ(enginesWhenShown, 0);
    EXPECT_EQ(blackReads, 0);
    XCloseDisplay(display);

    ASSERT_TRUE(run.readUntil("Resetting plugins due to page load.")) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

} // namespace trellis::test
