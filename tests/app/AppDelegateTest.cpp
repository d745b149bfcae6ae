// SPDX-License-Identifier: MIT
#include "AppDelegate.h"

#include "BuiltinPlugins.h"
#include "MainViewController.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "support/TestPlatform.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace trellis;
using Files = platform::TestPlatform::Files;

namespace {

// The files of an example bundle in the source tree.
Files exampleBundle(const std::string& name)
{
    // The root comes from the TRELLIS_SOURCE_DIR macro, so the test reads the example bundle from
    // the source tree at run time.
    const auto root = std::filesystem::path(TRELLIS_SOURCE_DIR) / "examples" / name;
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        // Files are read in binary so their bytes reach the test platform unchanged.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        // The key is the path relative to the bundle root with forward slashes, for example
        // "www/index.html".
        files[std::filesystem::relative(entry.path(), root).generic_string()] = contents.str();
    }
    return files;
}

struct AppFixture {
    // The members are constructed in declaration order: env, then runtime, which takes
    // env.platform(), then app, which takes runtime. The built-in plugins are registered after all
    // three exist and before any test launches the app.
    explicit AppFixture(const Files& files = platform::TestPlatform::defaultBundleFiles())
        : env(files)
    {
        registerBuiltinPlugins(runtime.pluginClasses());
    }
    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
    AppDelegate app { runtime };
};

TEST(App, HelloStartsOnTheScriptedEngine)
{
    AppFixture f(exampleBundle("hello"));
    // didFinishLaunching returns an empty optional on success. settle then runs the work the
    // launch left pending, such as the page load.
    ASSERT_FALSE(f.app.didFinishLaunching());
    f.env.settle();

    const auto lines = f.env.log.lines();
    const std::string finished = "Finished load of: "
        + platform::Url::fromFilePath(std::filesystem::absolute(f.env.bundle.path() / "www/index.html"))
              .absoluteString();
    // The start-up lines, in this order (others may stand between them).
    const std::vector<std::string> expected {
        "Osprey Trellis native platform version 3.8.0 is starting.",
        "Multi-tasking -> Device: YES, App: YES",
        "Resetting plugins due to page load.",
        finished,
    };
    // Each search starts where the previous line was found. The expected lines must therefore
    // appear in order, though other lines may lie between them.
    auto next = lines.begin();
    for (const auto& line : expected) {
        next = std::find(next, lines.end(), line);
        ASSERT_NE(next, lines.end()) << "missing or out of order: " << line << "\n" << testing::PrintToString(lines);
    }

    auto host = f.app.viewController();
    ASSERT_TRUE(host);
    // The "device" feature maps to the TRLDevice class. That class is registered by
    // registerBuiltinPlugins, and the host creates an instance for "Device".
    EXPECT_EQ(host->pluginsMap().at("device"), "TRLDevice");
    EXPECT_TRUE(f.runtime.pluginClasses().contains("TRLDevice"));
    EXPECT_TRUE(host->getCommandInstance("Device"));
    EXPECT_EQ(host->supportedOrientations(), (std::vector<int> { 1, 4, 3 }));
    EXPECT_EQ(host->settingForKey("DisallowOverscroll"), "true");
    // MainViewController blackens the web view once the page has loaded.
    EXPECT_EQ(host->webView()->backgroundColor(), platform::Color::black());
    // The host's view fills the window over the screen.
    EXPECT_EQ(f.app.window()->frame(), f.env.application.mainScreenBounds());
    // The window holds exactly one subview, the host's view, sized to the window's bounds.
    ASSERT_EQ(f.app.window()->subviews().size(), 1u);
    EXPECT_EQ(f.app.window()->subviews()[0], host->view());
    EXPECT_EQ(host->view()->frame(), f.app.window()->bounds());
}

TEST(App, MissingConfigXmlStopsTheLaunch)
{
    Files files = platform::TestPlatform::defaultBundleFiles();
    files.erase("config.xml");
    AppFixture f(files);
    // The launch fails with the message about config.xml. No view is added to the window, and no
    // web view is ever created, even after pending work runs.
    auto error = f.app.didFinishLaunching();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
        "ERROR: config.xml does not exist. Please run trellis-ios/bin/trellis_plist_to_config_xml path/to/project.");
    EXPECT_TRUE(f.app.window()->subviews().empty());
    f.env.settle();
    EXPECT_EQ(f.env.webEngine.createdCount(), 0u);
}

TEST(App, NotificationsOfTheApplicationEvents)
{
    AppFixture f;
    std::vector<std::string> names;
    std::vector<std::any> objects;
    // The observation handles are kept in this vector so that they live for the whole test.
    std::vector<platform::NotificationCenter::Observation> observations;
    for (const char* name : { TRLPluginHandleOpenURLNotification, TRLLocalNotification, TRLRemoteNotification,
             TRLRemoteNotificationError }) {
        observations.push_back(f.env.notifications.observe(name, nullptr, [&](const platform::Notification& n) {
            names.push_back(n.name);
            objects.push_back(n.object);
        }));
    }

    // An absent URL returns false and posts nothing.
    EXPECT_FALSE(f.app.openURL(std::nullopt));
    EXPECT_TRUE(names.empty());

    EXPECT_TRUE(f.app.openURL(platform::Url::parse("myapp://open?x=1"), "com.other.app"));
    f.app.didReceiveLocalNotification(std::string("alarm"));
    // The token bytes are posted as lowercase hexadecimal text, here "0aff".
    f.app.didRegisterForRemoteNotificationsWithDeviceToken({ 0x0a, 0xff });
    f.app.didFailToRegisterForRemoteNotificationsWithError(platform::Error { "push", 3, "no service" });

    ASSERT_EQ(names,
        (std::vector<std::string> { TRLPluginHandleOpenURLNotification, TRLLocalNotification, TRLRemoteNotification,
            TRLRemoteNotificationError }));
    EXPECT_EQ(std::any_cast<platform::Url>(objects[0]).absoluteString(), "myapp://open?x=1");
    EXPECT_EQ(std::any_cast<std::string>(objects[1]), "alarm");
    EXPECT_EQ(std::any_cast<std::string>(objects[2]), "0aff");
    EXPECT_EQ(std::any_cast<platform::Error>(objects[3]).localizedDescription, "no service");
}

// The driver's life-cycle calls post the platform's notifications, and the
// launched host turns them into the page's document events and the purge.
TEST(App, LifeCycleCallsReachTheHostAndThePage)
{
    AppFixture f;
    ASSERT_FALSE(f.app.didFinishLaunching());
    f.env.settle();
    const auto webView = f.env.webEngine.views().at(0);
    // Clears what the launch recorded, so only the scripts from the life-cycle calls are compared.
    webView->clearRecords();
    // Writes a file into the temporary folder. The final check expects the life-cycle calls to
    // leave that folder empty.
    std::ofstream(f.env.folders.temporary() / "scratch.txt") << "x";

    std::vector<std::string> names;
    std::vector<platform::NotificationCenter::Observation> observations;
    const std::vector<std::string> expected { platform::kApplicationWillResignActiveNotification,
        platform::kApplicationDidEnterBackgroundNotification, platform::kApplicationWillEnterForegroundNotification,
        platform::kApplicationDidBecomeActiveNotification, platform::kApplicationDidReceiveMemoryWarningNotification,
        platform::kApplicationWillTerminateNotification };
    for (const auto& name : expected) {
        observations.push_back(f.env.notifications.observe(
            name, nullptr, [&](const platform::Notification& n) { names.push_back(n.name); }));
    }

    f.app.applicationWillResignActive();
    f.app.applicationDidEnterBackground();
    f.app.applicationWillEnterForeground();
    f.app.applicationDidBecomeActive();
    f.app.applicationDidReceiveMemoryWarning();
    f.app.applicationWillTerminate();
    f.env.settle();

    EXPECT_EQ(names, expected);
    auto wrapped = [](const std::string& body) {
        return "trellis.require('trellis/exec').nativeEvalAndFetch(function(){" + body + "})";
    };
    // There are four scripts for six notifications, so the memory warning and termination evaluate
    // nothing in the page. Only "pause" passes the extra null and true arguments.
    EXPECT_EQ(webView->evaluatedScripts(),
        (std::vector<std::string> { wrapped("trellis.fireDocumentEvent('resign');"),
            wrapped("trellis.fireDocumentEvent('pause', null, true);"), wrapped("trellis.fireDocumentEvent('resume');"),
            wrapped("trellis.fireDocumentEvent('active');") }));
    EXPECT_TRUE(std::filesystem::is_empty(f.env.folders.temporary()));
}

TEST(App, DeviceTokenText)
{
    // Each byte becomes two lowercase hexadecimal digits, zero-padded, so 0x0a gives "0a". No
    // bytes give an empty string.
    EXPECT_EQ(AppDelegate::hexadecimalToken({}), "");
    EXPECT_EQ(AppDelegate::hexadecimalToken({ 0x00, 0x0a, 0xff, 0x7b }), "000aff7b");
}

TEST(App, EveryWindowTakesAllFourOrientations)
{
    AppFixture f;
    EXPECT_EQ(f.app.supportedInterfaceOrientationsForWindow(), 30u);
}

} // namespace

TEST(App, WindowFollowsTheScreenAndTheHostGovernsTheStatusBar)
{
    // The first pass uses the default bundle. The second replaces Info.plist with one that sets
    // UIViewControllerBasedStatusBarAppearance to false.
    for (bool governed : { true, false }) {
        Files files = platform::TestPlatform::defaultBundleFiles();
        if (!governed) {
            files["Info.plist"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                  "<key>UIViewControllerBasedStatusBarAppearance</key><false/>\n</dict>\n</plist>\n";
        }
        AppFixture f(files);
        auto& screen = f.env.application.mainScreen();
        // The orientation is set before launch, so the window starts at 480 by 320. Turning to
        // portrait afterwards resizes the host's view to 320 by 480 without relaunching.
        screen.setInterfaceOrientation(platform::InterfaceOrientationLandscapeLeft);
        ASSERT_FALSE(f.app.didFinishLaunching());
        EXPECT_EQ(f.app.window()->frame(), platform::makeRect(0, 0, 480, 320));
        screen.setInterfaceOrientation(platform::InterfaceOrientationPortrait);
        EXPECT_EQ(f.app.viewController()->view()->frame(), platform::makeRect(0, 0, 320, 480));

        auto& statusBar = f.env.application.statusBar();
        EXPECT_EQ(statusBar.isViewControllerBasedAppearance(), governed);
        // Asking the host to hide the bar and then update hides it only when the host governs the
        // status bar.
        f.app.viewController()->setSb_hideStatusBar(true);
        f.app.viewController()->setNeedsStatusBarAppearanceUpdate();
        EXPECT_EQ(statusBar.isHidden(), governed);
    }
}
namespace {

TEST(App, AMalformedOrMissingInfoPlistIsLoggedOnceAtLaunch)
{
    auto malformed = platform::TestPlatform::defaultBundleFiles();
    malformed["Info.plist"] = "<plist><dict><key>CFBundleName</dict>";
    auto missing = platform::TestPlatform::defaultBundleFiles();
    missing.erase("Info.plist");
    // A malformed and a missing Info.plist both still launch, and each is logged exactly once with
    // the same prefix.
    for (const auto& files : { malformed, missing }) {
        AppFixture f(files);
        ASSERT_FALSE(f.app.didFinishLaunching());
        const auto lines = f.env.log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("Info.plist ignored ("); }),
            1)
            << testing::PrintToString(lines);
    }
}

} // namespace

namespace {

TEST(App, WindowTitleIsCappedOnACharacterBoundary)
{
    // This is 255 bytes of "a", a two-byte character, then 20 MiB of "b". It checks that a very
    // long name is cut without splitting that character.
    const std::string longName = std::string(255, 'a') + "\xc3\xa9" + std::string(20 * 1024 * 1024, 'b');
    const struct {
        std::string plistValue;
        std::string expected;
    } cases[] = {
        { "<string>Hello</string>", "Hello" }, { "<integer>3</integer>", "Trellis" },
        { "<string></string>", "Trellis" },
        { "<string>" + longName + "</string>", std::string(255, 'a') }, // é would cross the cap
    };
    for (const auto& c : cases) {
        auto files = platform::TestPlatform::defaultBundleFiles();
        files["Info.plist"] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
            + c.plistValue + "</dict></plist>";
        AppFixture f(files);
        EXPECT_EQ(f.app.windowTitle(), c.expected) << c.plistValue.substr(0, 40);
    }
}

} // namespace
