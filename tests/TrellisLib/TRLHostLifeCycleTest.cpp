// SPDX-License-Identifier: MIT
#include "HostFixture.h"
#include "TRLCommandQueue.h"
#include "TRLSettings.h"
#include "TRLURLProtocolRegistry.h"
#include "TRLWhitelist.h"
#include "support/BridgeHost.h"
#include "support/EchoPlugin.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::BridgeHost;
using trellis::test::EchoPlugin;
using trellis::test::HostFixture;
using trellis::test::infoPlist;
using Files = platform::TestPlatform::Files;

namespace {

// A host that counts its own memory-warning handling.
class CountingHost final : public TRLViewController {
public:
    // Builds the host through a shared_ptr using the inherited private constructor, then calls
    // initialize(), so every CountingHost the tests use is fully set up.
    static std::shared_ptr<CountingHost> create(TRLRuntime& runtime)
    {
        std::shared_ptr<CountingHost> host(new CountingHost(runtime));
        host->initialize();
        return host;
    }
    // Counts calls to releaseMemoryOnWarning, which lets a test tell whether a warning was acted
    // on or skipped.
    int released { 0 };

protected:
    void releaseMemoryOnWarning() override { ++released; }

private:
    using TRLViewController::TRLViewController;
};

// Notes what the host had already taken down when the plugin is disposed.
struct TearDownRecord {
    std::string plugin;
    bool interceptorForgotHost { false };
    bool queueDisposed { false };
    bool webViewDetached { false };
    bool lockReleased { false };
};

// Records, at dispose time, how much of the host's tear-down has already happened, so a test can
// check the order of tear-down steps.
class TearDownProbe final : public TRLPlugin {
public:
    using TRLPlugin::TRLPlugin;
    std::vector<TearDownRecord>* records { nullptr };
    std::string name;
    std::weak_ptr<TRLCommandQueue> queue;
    std::weak_ptr<platform::WebView> mainWebView;
    std::int64_t hostId { 0 };

    // Keeps the queue only weakly and copies the controller id, so dispose can inspect them
    // without keeping the queue alive.
    void pluginInitialize() override
    {
        queue = viewController()->commandQueue();
        hostId = viewController()->controllerId();
    }
    // Reads the registry under its own lock. interceptorForgotHost is true when hostId is no
    // longer registered, webViewDetached when the view has no delegate, and lockReleased when the
    // user-agent token is 0. The base dispose runs last.
    void dispose() override
    {
        auto view = mainWebView.lock();
        auto commandQueue = queue.lock();
        auto registry = runtime().urlProtocolRegistry();
        bool registered = false;
        {
            std::lock_guard lock(registry->lock);
            registered = registry->controllers.count(hostId) != 0;
        }
        records->push_back({ name, !registered, commandQueue && commandQueue->isDisposed(), view && !view->delegate(),
            runtime().userAgentUtil().currentToken() == 0 });
        TRLPlugin::dispose();
    }
};

// Builds an Info.plist whose orientation array lists the given names in order. An empty list
// yields an empty array.
std::string infoPlistWithOrientations(const std::vector<std::string>& names)
{
    std::string body = "<key>UISupportedInterfaceOrientations</key>\n<array>\n";
    for (const auto& name : names)
        body += "<string>" + name + "</string>\n";
    return infoPlist(body + "</array>");
}

// The probe the host evaluates to ask the page about one angle. For example, rotationScript(-90)
// ends with "shouldRotateToOrientation(-90);".
std::string rotationScript(int degrees)
{
    return "window.shouldRotateToOrientation && window.shouldRotateToOrientation(" + std::to_string(degrees) + ");";
}

} // namespace

// --- Life-cycle document events ---------------------------------------------------------

// Leaving the foreground reaches the page before each handler returns, and
// the batch the page answers runs at once; returning reaches it on later
// turns of the main loop, in order.
TEST(HostLifeCycle, DocumentEventsReachThePageInOrder)
{
    // The bridge maps the "Echo" feature to the EchoPlugin class registered on the next line, so
    // exec("Echo", ...) reaches a real plugin.
    BridgeHost bridge { { { "Echo", "EchoPlugin" } } };
    bridge.runtime.pluginClasses().add<EchoPlugin>("EchoPlugin");
    auto& center = bridge.test.notifications;
    const auto& bodies = bridge.page.evaluatedBodies();

    // The exec is queued before resign. Resign fires its event during the post and the page's
    // pending batch runs at once, so records holds the entry right after the post returns.
    bridge.page.exec("Echo", "record", platform::Value::array({ "saved on resign" }));
    center.post(platform::kApplicationWillResignActiveNotification, &bridge);
    ASSERT_EQ(bodies, std::vector<std::string> { "trellis.fireDocumentEvent('resign');" });
    auto echo = std::static_pointer_cast<EchoPlugin>(bridge.host->getCommandInstance("Echo"));
    EXPECT_EQ(echo->records, std::vector<std::string> { "saved on resign" });

    // Pause is also delivered during the post, with a third argument of true.
    center.post(platform::kApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(bodies.back(), "trellis.fireDocumentEvent('pause', null, true);");

    // Foreground and active events are deferred to later loop turns. The body count stays at 2
    // until runUntilIdle, which then adds resume and active in that order.
    center.post(platform::kApplicationWillEnterForegroundNotification);
    center.post(platform::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(bodies.size(), 2u); // nothing yet
    bridge.test.runUntilIdle();
    EXPECT_EQ(bodies,
        (std::vector<std::string> { "trellis.fireDocumentEvent('resign');",
            "trellis.fireDocumentEvent('pause', null, true);", "trellis.fireDocumentEvent('resume');",
            "trellis.fireDocumentEvent('active');" }));
}

// --- Terminate ------------------------------------------------------------------------------

TEST(HostLifeCycle, TerminatePurgesTheTemporaryDirectory)
{
    HostFixture f;
    f.create();
    const auto tmp = f.env.folders.temporary();
    f.env.log.clear();

    // With an empty temporary folder, the terminate handler has nothing to remove and logs
    // nothing.
    f.env.notifications.post(platform::kApplicationWillTerminateNotification); // empty: nothing logged
    EXPECT_TRUE(f.env.log.lines().empty());

    std::filesystem::create_directories(tmp / "a" / "b" / "c");
    std::ofstream(tmp / "a" / "b" / "c" / "deep.txt") << "x";
    std::ofstream(tmp / "top.txt") << "y";
    // The purge removes nested folders and top-level files but keeps the temporary folder itself,
    // and it still logs nothing.
    f.env.notifications.post(platform::kApplicationWillTerminateNotification);
    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_TRUE(f.env.log.lines().empty()) << testing::PrintToString(f.env.log.lines());
}

// --- Memory warning ---------------------------------------------------------------------------

TEST(HostLifeCycle, MemoryWarningWaitsForPendingPlugins)
{
    HostFixture f;
    auto host = CountingHost::create(f.runtime);
    auto busy = std::make_shared<TRLPlugin>(f.runtime, nullptr);
    auto idle = std::make_shared<TRLPlugin>(f.runtime, nullptr);
    host->registerPlugin(busy, "BusyPlugin");
    host->registerPlugin(idle, "IdlePlugin");
    f.env.log.clear();

    // With no plugin pending, one warning calls releaseMemoryOnWarning once and logs nothing.
    f.env.notifications.post(platform::kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(host->released, 1);
    EXPECT_TRUE(f.env.log.lines().empty());

    // While any registered plugin reports a pending operation, the warning is skipped and a line
    // naming that plugin is logged.
    busy->setHasPendingOperation(true);
    f.env.notifications.post(platform::kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(host->released, 1); // skipped, and not made up for later
    EXPECT_EQ(f.env.log.lines(),
        std::vector<std::string> {
            "Plugin 'BusyPlugin' has a pending operation, memory purge is delayed for didReceiveMemoryWarning." });

    busy->setHasPendingOperation(false);
    // Calling didReceiveMemoryWarning directly after the flag is cleared releases again, bringing
    // the count from 1 to 2.
    host->didReceiveMemoryWarning();
    EXPECT_EQ(host->released, 2);
}

// --- Orientation answers -----------------------------------------------------------------------

TEST(HostOrientation, DegreesForThePage)
{
    // Orientations 1 to 4 map to 0, 180, 90 and -90 degrees. Values outside that range, such as 0
    // and 5, map to 0.
    const std::pair<int, int> cases[] = { { 1, 0 }, { 2, 180 }, { 3, 90 }, { 4, -90 }, { 0, 0 }, { 5, 0 } };
    for (auto [orientation, degrees] : cases)
        EXPECT_EQ(TRLViewController::mapIosOrientationToJsOrientation(orientation), degrees) << orientation;
}

TEST(HostOrientation, PageAnswersFirstThenInfoPlist)
{
    const std::vector<std::string> portraitAndLandscapes { "UIInterfaceOrientationPortrait",
        "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight" };
    struct Case {
        const char* name;
        std::vector<std::string> plist;
        std::map<int, std::string> answers; // degrees -> the page's answer text (absent: "")
        // Bit 1 << orientation per allowed orientation. For example, 2 is orientation 1, 8 is
        // orientation 3 and 16 is orientation 4, so the three-name plist gives 2 + 8 + 16 = 26.
        unsigned mask;
    };
    // An angle with no answer yields "" and falls back to Info.plist. Texts "true", "1" and "yes"
    // allow an angle, while "false", "0" and "no" refuse it. In the third row, 0 allows bit 2 and
    // the missing 90 falls back to the plist's bit 8, giving 10.
    const Case cases[] = {
        { "true for 0 only", portraitAndLandscapes,
            { { 0, "true" }, { 180, "false" }, { 90, "false" }, { -90, "false" } }, 2 },
        { "no function", portraitAndLandscapes, {}, 26 },
        { "no answer for 90 follows Info.plist", portraitAndLandscapes,
            { { 0, "true" }, { 180, "false" }, { -90, "0" } }, 2 + 8 },
        { "no answer for 180 follows Info.plist", portraitAndLandscapes, { { 0, "1" }, { 90, "no" }, { -90, "yes" } },
            2 + 16 },
        { "page allows what Info.plist lacks", { "UIInterfaceOrientationPortrait" }, { { 180, "true" } }, 2 + 4 },
    };
    for (const auto& c : cases) {
        Files files = platform::TestPlatform::defaultBundleFiles();
        files["Info.plist"] = infoPlistWithOrientations(c.plist);
        HostFixture f(files);
        auto& host = f.create();
        auto webView = platform::ScriptedWebView::create(f.env.mainLoop, f.env.defaults, {}, "UA");
        for (const auto& [degrees, answer] : c.answers)
            webView->answer(rotationScript(degrees), answer);
        host.setWebView(webView);
        // Before the first page has loaded, only Info.plist answers.
        EXPECT_EQ(host.supportedInterfaceOrientations(), c.plist.size() == 3 ? 26u : 2u) << c.name;
        EXPECT_TRUE(webView->evaluatedScripts().empty()) << c.name;
        host.webViewDidFinishLoad(*webView);

        EXPECT_EQ(host.supportedInterfaceOrientations(), c.mask) << c.name;
        // Asked for 1, 2, 3, 4 in this order.
        EXPECT_EQ(webView->evaluatedScripts(),
            (std::vector<std::string> {
                rotationScript(0), rotationScript(180), rotationScript(90), rotationScript(-90) }))
            << c.name;
        // shouldAutorotate stays true whatever mask the page produced.
        EXPECT_TRUE(host.shouldAutorotate());
    }
}

TEST(HostOrientation, WithoutWebViewInfoPlistAnswers)
{
    Files files = platform::TestPlatform::defaultBundleFiles();
    files["Info.plist"] = infoPlistWithOrientations({ "UIInterfaceOrientationLandscapeRight" });
    HostFixture f(files);
    auto& host = f.create();
    // With no web view, only Info.plist answers. LandscapeRight alone gives 8, the bit for
    // orientation 3, so the delegate accepts 3 and refuses 1.
    EXPECT_EQ(host.supportedInterfaceOrientations(), 8u);
    TRLScreenOrientationDelegate& delegate = host;
    EXPECT_TRUE(delegate.shouldAutorotateToInterfaceOrientation(3));
    EXPECT_FALSE(delegate.shouldAutorotateToInterfaceOrientation(1));
}

// --- Tear-down ----------------------------------------------------------------------------------

TEST(HostTearDown, QueueBeforePluginsEachDisposedOnce)
{
    HostFixture f;
    f.runtime.pluginClasses().add<TearDownProbe>("TearDownProbe");
    auto& host = f.start();
    f.settle();
    std::vector<TearDownRecord> records;
    // Both probes are registered after the page has settled. Each writes into the shared records
    // vector when it is disposed.
    for (const char* name : { "First", "Second" }) {
        auto probe = std::make_shared<TearDownProbe>(f.runtime, host.webView());
        probe->records = &records;
        probe->name = name;
        probe->mainWebView = host.webView();
        host.registerPlugin(probe, std::string(name) + "Probe");
    }
    auto webView = host.webView();
    ASSERT_TRUE(webView->delegate());
    const auto registry = f.runtime.urlProtocolRegistry();
    ASSERT_EQ(registry->controllers.count(host.controllerId()), 1u); // registered when the view loaded
    // Dropping the fixture's host runs tear-down during this call. Two records show each probe was
    // disposed exactly once, and each saw the interceptor entry gone, the queue disposed and the
    // web view's delegate cleared.
    f.host.reset();

    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_TRUE(record.interceptorForgotHost) << record.plugin;
        EXPECT_TRUE(record.queueDisposed) << record.plugin;
        EXPECT_TRUE(record.webViewDetached) << record.plugin;
    }
    EXPECT_FALSE(webView->delegate());
}

// The host releases the lock it holds before the plugins are disposed.
TEST(HostTearDown, ReleasesTheUserAgentLockBeforePlugins)
{
    HostFixture f;
    // The host still holds a nonzero user-agent token here, because its start request has not
    // finished.
    auto& host = f.start(); // start request under the lock; not yet finished
    ASSERT_NE(host.userAgentLockToken(), 0);
    std::vector<TearDownRecord> records;
    auto probe = std::make_shared<TearDownProbe>(f.runtime, host.webView());
    probe->records = &records;
    probe->mainWebView = host.webView();
    host.registerPlugin(probe, "Probe");

    // The probe's record shows the token was already 0 when it was disposed, so the host gave up
    // the lock before disposing plugins.
    f.host.reset();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].lockReleased);
    EXPECT_EQ(f.runtime.userAgentUtil().currentToken(), 0);
}

// --- Dormant open-URL path ------------------------------------------------------------------------

TEST(HostOpenUrl, WaitsForThePageThenPassesTheEscapedUrl)
{
    HostFixture f;
    auto& host = f.create();
    auto webView = platform::ScriptedWebView::create(f.env.mainLoop, f.env.defaults, {}, "UA");
    // While readyState answers "loading", processOpenUrl only evaluates the readyState probe and
    // keeps the URL for later.
    webView->answer("document.readyState", "loading");
    host.setWebView(webView);
    const auto url = *platform::Url::parse("myapp://open?q='x'&r=%22");
    const std::string handOver
        = "if (typeof handleOpenURL === 'function') { handleOpenURL(\"myapp://open?q='x'&r=%22\");}";

    host.processOpenUrl(url);
    EXPECT_EQ(webView->evaluatedScripts(), std::vector<std::string> { "document.readyState" });
    EXPECT_EQ(host.openURL(), url);

    // The page-load notification hands over the stored URL, with the text exactly as parsed inside
    // a double-quoted literal, and then clears it.
    f.env.notifications.post(TRLPageDidLoadNotification);
    EXPECT_EQ(webView->evaluatedScripts().back(), handOver);
    EXPECT_FALSE(host.openURL());

    // A ready page takes it at once; a later page load finds nothing to do.
    webView->clearRecords();
    // Once the page reports "complete", the URL is handed over immediately. The later page load
    // has nothing stored, so only two scripts appear.
    webView->answer("document.readyState", "complete");
    host.processOpenUrl(url);
    f.env.notifications.post(TRLPageDidLoadNotification);
    EXPECT_EQ(webView->evaluatedScripts(), (std::vector<std::string> { "document.readyState", handOver }));
}

// --- Operations without a caller --------------------------------------------------------------------

TEST(HostOperations, AlertEscapesForItsSingleQuotedString)
{
    BridgeHost bridge;
    // The alert text goes into a single-quoted literal. Single quotes, backslashes and the newline
    // are escaped, while double quotes pass unchanged.
    bridge.host->javascriptAlert("it's a \"test\"\\\n');evil();('");
    bridge.test.runUntilIdle();
    EXPECT_EQ(
        bridge.page.evaluatedBodies(), std::vector<std::string> { R"(alert('it\'s a "test"\\\n\');evil();(\'');)" });
}

TEST(HostOperations, BundleAndAccessListQuestions)
{
    Files files = test::bundleWith(R"(<access origin="http://good.example.com" />)");
    files["Info.plist"] = infoPlist("<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
                                    "<array><string>myapp</string><string>other</string></array></dict>"
                                    "<dict><key>CFBundleURLSchemes</key><array><string>third</string></array></dict>"
                                    "</array>");
    files["Extra.plist"] = infoPlist("<key>Answer</key><integer>42</integer>");
    HostFixture f(files);
    auto& host = f.create();

    // The scheme is the first entry of the first URL type, so "other" and "third" are never
    // chosen.
    EXPECT_EQ(host.appURLScheme(), "myapp");
    // getBundlePlist returns the parsed dictionary for a bundled plist, and an empty value when
    // the name has no file.
    ASSERT_TRUE(host.getBundlePlist("Extra"));
    EXPECT_EQ(host.getBundlePlist("Extra")->at("Answer"), 42);
    EXPECT_FALSE(host.getBundlePlist("Missing"));
    EXPECT_EQ(host.applicationDocumentsDirectory(), f.env.folders.documents());

    // An origin config.xml does not allow: rejected and logged.
    f.env.log.clear();
    EXPECT_FALSE(host.URLisAllowed(*platform::Url::parse("http://elsewhere.example.com/")));
    EXPECT_FALSE(f.env.log.lines().empty());
    EXPECT_TRUE(host.URLisAllowed(*platform::Url::parse("http://good.example.com/page")));
    // After configure is called with empty arguments, the same origin that was refused now passes.
    host.configure({}, nullptr, nullptr);
    EXPECT_TRUE(host.URLisAllowed(*platform::Url::parse("http://elsewhere.example.com/")));
}

TEST(HostOperations, NoUrlSchemeWithoutBothLists)
{
    // None of these four yields a scheme: no URL types key, an empty types array, a type without a
    // schemes list, and an empty schemes list.
    const std::string plists[] = {
        infoPlist(""),
        infoPlist("<key>CFBundleURLTypes</key><array/>"),
        infoPlist("<key>CFBundleURLTypes</key><array><dict/></array>"),
        infoPlist("<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array/></dict></array>"),
    };
    for (const auto& plist : plists) {
        Files files = platform::TestPlatform::defaultBundleFiles();
        files["Info.plist"] = plist;
        HostFixture f(files);
        EXPECT_FALSE(f.create().appURLScheme()) << plist;
    }
}
