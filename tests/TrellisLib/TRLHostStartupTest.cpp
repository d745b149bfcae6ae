// SPDX-License-Identifier: MIT
#include "HostFixture.h"
#include "TRLSettings.h"
#include "TRLUserAgentUtil.h"
#include "TRLWhitelist.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::bundleWith;
using trellis::test::configXml;
using trellis::test::HostFixture;
using trellis::test::infoPlist;
using Files = platform::TestPlatform::Files;
using Load = platform::ScriptedWebView::Load;

namespace {

// --- Start URL -------------------------------------------------------------------

TEST(HostStartUrl, QueryAndFragmentOfTheStartPageStayOnTheFileUrl)
{
    // The query and fragment of the content src are kept on the resolved file URL of
    // www/index.html.
    HostFixture f(bundleWith(R"(<content src="index.html?mode=x#top" />)"));
    f.start();
    ASSERT_EQ(f.webView()->loads().size(), 1u);
    const auto& load = f.webView()->loads()[0];
    ASSERT_EQ(load.kind, Load::Kind::Request);
    EXPECT_EQ(load.request->url.absoluteString(), f.fileUrl("www/index.html") + "?mode=x#top");
    // The start request uses a 20-second timeout and the protocol's default cache policy.
    EXPECT_EQ(load.request->timeoutInterval, 20.0);
    EXPECT_EQ(load.request->cachePolicy, platform::CachePolicy::UseProtocolCachePolicy);
    // Loaded from a request rather than from inline HTML, so the flag is false.
    EXPECT_FALSE(f.host->loadFromString());
}

TEST(HostStartUrl, NoContentElementGivesIndexHtmlInWww)
{
    // Empty config body: there is no content element, so the defaults index.html and www apply.
    HostFixture f(bundleWith(""));
    f.start();
    EXPECT_EQ(f.host->startPage(), "index.html");
    EXPECT_EQ(f.host->wwwFolderName(), "www");
    EXPECT_EQ(f.webView()->loads().at(0).request->url.absoluteString(), f.fileUrl("www/index.html"));
}

TEST(HostStartUrl, StartPageWithSchemeIsLoadedUnchanged)
{
    // A src with a scheme is loaded as given, and is not joined to the www folder.
    HostFixture f(bundleWith(R"(<content src="https://example.com/app?x=1" />)"));
    f.start();
    EXPECT_EQ(f.webView()->loads().at(0).request->url.absoluteString(), "https://example.com/app?x=1");
}

TEST(HostStartUrl, MissingStartPageWithoutErrorPageShowsTheMessageInline)
{
    // With no ErrorUrl, a missing start page is shown as inline HTML with no base URL, and
    // loadFromString is set.
    HostFixture f(bundleWith(R"(<content src="missing.html" />)"));
    f.start();
    const std::string message = "ERROR: Start Page at 'www/missing.html' was not found.";
    ASSERT_EQ(f.webView()->loads().size(), 1u);
    const auto& load = f.webView()->loads()[0];
    EXPECT_EQ(load.kind, Load::Kind::Html);
    EXPECT_EQ(load.html, "<html><body> " + message + " </body></html>");
    EXPECT_FALSE(load.baseUrl);
    EXPECT_TRUE(f.env.log.contains(message));
    EXPECT_TRUE(f.host->loadFromString());

    // The inline page's about URL gets through once; the flag is then gone.
    f.settle();
    EXPECT_TRUE(f.env.log.contains("Finished load of: about:blank"));
    EXPECT_FALSE(f.host->loadFromString());
    platform::UrlRequest again(*platform::Url::parse("about:blank"));
    EXPECT_FALSE(f.host->shouldStartLoadWithRequest(*f.webView(), again, platform::NavigationType::Other));
}

TEST(HostStartUrl, MissingStartPageLoadsTheErrorPageWithTheEscapedMessage)
{
    // &amp; is the XML entity, so the path becomes www/gone&x+y#z. In the message '&', '+', '#',
    // '/' and '\'' are percent-escaped, and the expected URL shows that the ?drop=1 query of
    // ErrorUrl is replaced by the error query.
    auto files
        = bundleWith(R"(<content src="gone&amp;x+y#z" /><preference name="ErrorUrl" value="error.html?drop=1" />)");
    files["www/error.html"] = "<html><body>error</body></html>";
    HostFixture f(files);
    f.start();
    ASSERT_EQ(f.webView()->loads().size(), 1u);
    const auto& load = f.webView()->loads()[0];
    ASSERT_EQ(load.kind, Load::Kind::Request);
    const std::string expected = f.fileUrl("www/error.html")
        + "?error=ERROR%3A%20Start%20Page%20at%20%27www%2Fgone%26x%2By%23z%27%20was%20not%20found.";
    EXPECT_EQ(load.request->url.absoluteString(), expected);
    EXPECT_TRUE(f.env.log.contains(expected));
    EXPECT_FALSE(f.host->loadFromString());
}

TEST(HostStartUrl, ErrorUrlCases)
{
    // setting is the ErrorUrl value or nullptr for none. expected is the wanted URL, relative to
    // the bundle when it has no scheme, or nullopt when errorUrl must be empty.
    struct Case {
        const char* setting; // nullptr: none
        std::optional<std::string> expected; // relative to the bundle when it has no scheme
    };
    // The fragment of a local ErrorUrl is dropped. A local file that does not exist gives no URL.
    // A URL with a scheme is used unchanged.
    const Case cases[] = {
        { nullptr, std::nullopt },
        { "error.html", "www/error.html" },
        { "error.html#x", "www/error.html" },
        { "nothere.html", std::nullopt },
        { "https://example.com/oops", "https://example.com/oops" },
    };
    for (const auto& c : cases) {
        auto files = platform::TestPlatform::defaultBundleFiles();
        files["www/error.html"] = "e";
        HostFixture f(files);
        // Only create is called, and the setting is applied afterwards, so errorUrl reads the
        // settings as they are when it is called.
        auto& host = f.create();
        if (c.setting)
            host.setSetting(c.setting, "ErrorUrl");
        auto url = host.errorUrl();
        if (!c.expected) {
            EXPECT_FALSE(url) << c.setting;
            continue;
        }
        ASSERT_TRUE(url) << c.setting;
        // A scheme marks a full URL to compare as is; otherwise the path is resolved to the
        // bundle's file URL.
        const std::string expected
            = c.expected->find("://") != std::string::npos ? *c.expected : f.fileUrl(*c.expected);
        EXPECT_EQ(url->absoluteString(), expected) << c.setting;
    }
}

// --- User agent and lock ------------------------------------------------------------

TEST(HostStart, StartPageLoadsUnderTheLockWithTheHostsUserAgent)
{
    HostFixture f;
    f.env.webEngine.defaultUserAgent = "Engine/1";
    auto& host = f.start();
    // The user agent is the engine default plus the controller id in parentheses. With id 7 it
    // would be "Engine/1 (7)".
    const std::string userAgent = "Engine/1 (" + std::to_string(host.controllerId()) + ")";
    EXPECT_EQ(host.userAgent(), userAgent);
    EXPECT_GT(host.controllerId(), 0);
    EXPECT_EQ(f.webView()->loads().at(0).userAgent, userAgent);
    // The lock is held while the start page is pending, and released once settle lets the page
    // finish.
    EXPECT_EQ(host.userAgentLockToken(), 1);

    f.settle();
    EXPECT_EQ(host.userAgentLockToken(), 0);
    EXPECT_EQ(f.runtime.userAgentUtil().currentToken(), 0);
}

TEST(HostStart, SecondHostWaitsForTheLock)
{
    HostFixture f;
    f.start();
    auto second = TRLViewController::create(f.runtime);
    // Building the second host's view starts no load while the first host holds the lock.
    second->view();
    EXPECT_TRUE(second->webView()->request() == nullptr);
    auto secondView = std::static_pointer_cast<platform::ScriptedWebView>(second->webView());
    EXPECT_TRUE(secondView->loads().empty());

    f.settle(); // the first host's page finishes and hands the lock on
    // When the first host finishes, it hands the lock on, and the waiting host then loads under
    // its own user agent.
    EXPECT_TRUE(f.env.log.contains("Gave lock 2"));
    ASSERT_EQ(secondView->loads().size(), 1u);
    EXPECT_EQ(secondView->loads()[0].userAgent, second->userAgent());
    EXPECT_NE(second->controllerId(), f.host->controllerId());
}

TEST(HostStart, HostGoneWhileWaitingPassesTheLockOn)
{
    HostFixture f;
    f.start();
    // This host is destroyed at the end of the statement while it waits. The lock must still pass
    // on to the third host, and after the third host finishes the util's current token is 0.
    TRLViewController::create(f.runtime)->view(); // waits, then goes away
    auto third = TRLViewController::create(f.runtime);
    third->view();
    f.settle();
    auto thirdView = std::static_pointer_cast<platform::ScriptedWebView>(third->webView());
    EXPECT_EQ(thirdView->loads().size(), 1u);
    EXPECT_EQ(f.runtime.userAgentUtil().currentToken(), 0);
}

// --- Web storage backup type --------------------------------------------------------

class FakeLocalStorage final : public TRLPlugin {
public:
    using TRLPlugin::TRLPlugin;
};

TEST(HostStart, BackupWebStorageSetting)
{
    struct Case {
        const char* preference; // nullptr: absent
        const char* stored;
        bool plugin;
    };
    // Only the exact value "local" creates the TRLLocalStorage plugin. "Local" is stored as given
    // but creates nothing. An absent preference is stored as "cloud".
    const Case cases[] = {
        { nullptr, "cloud", false },
        { "local", "local", true },
        { "Local", "Local", false },
        { "cloud", "cloud", false },
    };
    for (const auto& c : cases) {
        std::string body = R"(<content src="index.html" />)";
        if (c.preference)
            body += std::string(R"(<preference name="BackupWebStorage" value=")") + c.preference + "\" />";
        HostFixture f(bundleWith(body));
        // The fake class is registered before start, so the host can find it under
        // TRLLocalStorage.
        f.runtime.pluginClasses().add<FakeLocalStorage>("TRLLocalStorage");
        auto& host = f.start();
        const char* label = c.preference ? c.preference : "(absent)";
        // Settings are looked up by the lower-cased preference name.
        EXPECT_EQ(host.settings()->values().at("backupwebstorage"), c.stored) << label;
        EXPECT_EQ(host.pluginObjects().count("TRLLocalStorage"), c.plugin ? 1u : 0u) << label;
    }
}

// --- Start-up plugins ---------------------------------------------------------------

TEST(HostStart, OnloadPluginsAreCreatedInOrderAndTimed)
{
    // Beta comes before Alpha in the config, Lazy has no onload param, and Ghost names a class
    // that is not registered.
    HostFixture f(bundleWith(R"(
        <feature name="Beta"><param name="ios-package" value="BetaPlugin" /><param name="onload" value="true" /></feature>
        <feature name="Alpha"><param name="ios-package" value="AlphaPlugin" /><param name="onload" value="true" /></feature>
        <feature name="Lazy"><param name="ios-package" value="AlphaPlugin" /></feature>
        <feature name="Ghost"><param name="ios-package" value="NoSuchPlugin" /><param name="onload" value="true" /></feature>)"));
    std::vector<std::string> created;
    // Each factory records its name when called, so the test sees the order in which the host
    // creates plugins.
    auto factory = [&created](std::string name) {
        return [&created, name](TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) {
            created.push_back(name);
            return std::make_shared<trellis::test::RefusingPlugin>(runtime, std::move(webView));
        };
    };
    f.runtime.pluginClasses().add("AlphaPlugin", factory("AlphaPlugin"));
    f.runtime.pluginClasses().add("BetaPlugin", factory("BetaPlugin"));
    auto& host = f.start();
    EXPECT_EQ(created, (std::vector<std::string> { "BetaPlugin", "AlphaPlugin" }));
    // Two objects: Beta and Alpha only. Lazy is not created at start-up, and Ghost only logs,
    // under its lower-cased plugin name.
    EXPECT_EQ(host.pluginObjects().size(), 2u);
    EXPECT_TRUE(f.env.log.contains("TRLPlugin class NoSuchPlugin (pluginName: ghost) does not exist."));
    EXPECT_TRUE(f.env.log.containsSubstring("[TRLTimer][TotalPluginStartup]"));
    // Besides the total, one timer line is logged per plugin, keyed by the lower-cased feature
    // name.
    EXPECT_TRUE(f.env.log.containsSubstring("[TRLTimer][beta]"));
    // The start page follows as usual.
    EXPECT_EQ(f.webView()->loads().size(), 1u);
}

TEST(HostStart, WebViewFillsTheHostViewBehindItsSiblings)
{
    HostFixture f;
    auto& host = f.start();
    auto view = host.view();
    ASSERT_FALSE(view->subviews().empty());
    // The web view is the first subview, so any later siblings are drawn above it.
    EXPECT_EQ(view->subviews().front(), host.webView());
    EXPECT_EQ(host.webView()->frame(), view->bounds());
    EXPECT_EQ(
        host.webView()->autoresizingMask(), platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    EXPECT_EQ(host.webView()->delegate().get() != nullptr, true);
}

// --- Orientations -------------------------------------------------------------------

TEST(HostStart, ParseInterfaceOrientations)
{
    using V = platform::Value;
    struct Case {
        // list is the optional orientation value, and expected is the parsed result.
        std::optional<V> list;
        std::vector<int> expected;
    };
    // An absent or empty list gives {1}. Names keep their order and duplicates, and unknown names
    // are skipped. A lower-cased name and a number match nothing, which falls back to {1}. A
    // single string is not an array, and also gives {1}.
    const Case cases[] = {
        { std::nullopt, { 1 } },
        { V::array(), { 1 } },
        { V::array({ "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight" }), { 4, 3 } },
        { V::array({ "UIInterfaceOrientationPortraitUpsideDown", "bogus", "UIInterfaceOrientationPortrait",
              "UIInterfaceOrientationPortrait" }),
            { 2, 1, 1 } },
        { V::array({ "uiinterfaceorientationportraitupsidedown", 3 }), { 1 } },
        { V("UIInterfaceOrientationLandscapeLeft"), { 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRLViewController::parseInterfaceOrientations(c.list), c.expected)
            << (c.list ? c.list->dump() : "none");
}

TEST(HostStart, OrientationsComeFromInfoPlist)
{
    auto files = platform::TestPlatform::defaultBundleFiles();
    files["Info.plist"] = infoPlist(R"(<key>UISupportedInterfaceOrientations</key><array>
        <string>UIInterfaceOrientationLandscapeLeft</string><string>UIInterfaceOrientationLandscapeRight</string></array>)");
    HostFixture f(files);
    // Only create is needed: the orientation list comes from Info.plist, in the same order as the
    // parse cases above.
    EXPECT_EQ(f.create().supportedOrientations(), (std::vector<int> { 4, 3 }));
}

// --- One-time initialisation ----------------------------------------------------------

class TwiceInitialized final : public TRLViewController {
public:
    static std::shared_ptr<TwiceInitialized> create(TRLRuntime& runtime)
    {
        // initialize is called twice on purpose; the test checks that its start-up log lines
        // appear only once.
        std::shared_ptr<TwiceInitialized> host(new TwiceInitialized(runtime));
        host->initialize();
        host->initialize();
        return host;
    }

private:
    using TRLViewController::TRLViewController;
};

TEST(HostInit, RunsOnceWithVersionAndMultitaskingLines)
{
    HostFixture f;
    auto host = TwiceInitialized::create(f.runtime);
    EXPECT_EQ(f.env.log.count("Osprey Trellis native platform version 3.8.0 is starting."), 1u);
    EXPECT_EQ(f.env.log.count("Multi-tasking -> Device: YES, App: YES"), 1u);
    const auto lines = f.env.log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The version line and the multitasking line must be the very first two log lines, in that
    // order.
    EXPECT_EQ(lines[0], "Osprey Trellis native platform version 3.8.0 is starting.");
    EXPECT_EQ(lines[1], "Multi-tasking -> Device: YES, App: YES");
}

TEST(HostInit, MultitaskingLine)
{
    struct Case {
        // device is the multitasking flag of the test device, or nullopt. exitsOnSuspend is an
        // Info.plist value element, or nullptr.
        std::optional<bool> device;
        const char* exitsOnSuspend; // Info.plist value element, or nullptr
        const char* line;
    };
    // The Device part is YES only when the flag is true. The App part is NO for <true/> or a
    // non-zero integer, and YES when the key is absent, 0 or <false/>.
    const Case cases[] = {
        { true, nullptr, "Multi-tasking -> Device: YES, App: YES" },
        { std::nullopt, nullptr, "Multi-tasking -> Device: NO, App: YES" },
        { false, "<true/>", "Multi-tasking -> Device: NO, App: NO" },
        { true, "<integer>0</integer>", "Multi-tasking -> Device: YES, App: YES" },
        { true, "<integer>2</integer>", "Multi-tasking -> Device: YES, App: NO" },
        { true, "<false/>", "Multi-tasking -> Device: YES, App: YES" },
    };
    for (const auto& c : cases) {
        auto files = platform::TestPlatform::defaultBundleFiles();
        if (c.exitsOnSuspend)
            files["Info.plist"] = infoPlist(std::string("<key>UIApplicationExitsOnSuspend</key>") + c.exitsOnSuspend);
        HostFixture f(files);
        f.env.device.multitasking = c.device;
        f.create();
        EXPECT_TRUE(f.env.log.contains(c.line)) << c.line << testing::PrintToString(f.env.log.lines());
    }
}

TEST(HostInit, LifeCycleNotificationsReachTheHandlers)
{
    class Recording final : public TRLViewController {
    public:
        static std::shared_ptr<Recording> create(TRLRuntime& runtime)
        {
            std::shared_ptr<Recording> host(new Recording(runtime));
            host->initialize();
            return host;
        }
        std::vector<std::string> seen;
        // Each overridden handler records the notification name, so the order of calls can be
        // compared with the order of posts.
        void onAppWillResignActive(const platform::Notification& n) override { seen.push_back(n.name); }
        void onAppDidEnterBackground(const platform::Notification& n) override { seen.push_back(n.name); }
        void onAppWillEnterForeground(const platform::Notification& n) override { seen.push_back(n.name); }
        void onAppDidBecomeActive(const platform::Notification& n) override { seen.push_back(n.name); }
        void onAppWillTerminate(const platform::Notification& n) override { seen.push_back(n.name); }
        void onPageDidLoad(const platform::Notification& n) override { seen.push_back(n.name); }

    private:
        using TRLViewController::TRLViewController;
    };
    HostFixture f;
    auto host = Recording::create(f.runtime);
    const std::vector<std::string> names {
        platform::kApplicationWillResignActiveNotification,
        platform::kApplicationDidEnterBackgroundNotification,
        platform::kApplicationWillEnterForegroundNotification,
        platform::kApplicationDidBecomeActiveNotification,
        platform::kApplicationWillTerminateNotification,
        TRLPageDidLoadNotification,
    };
    for (const auto& name : names)
        f.env.notifications.post(name, &f); // any sender
    EXPECT_EQ(host->seen, names);

    // After the host is destroyed, these posts must not reach its handlers, so the observers must
    // end with it.
    host.reset(); // observers end with the host
    for (const auto& name : names)
        f.env.notifications.post(name);
}

// --- Configuration errors -------------------------------------------------------------

TEST(HostInit, MissingConfigXmlIsFatal)
{
    Files files = platform::TestPlatform::defaultBundleFiles();
    // The default bundle without config.xml must be a fatal configuration error.
    files.erase("config.xml");
    HostFixture f(files);
    auto& host = f.start();
    const std::string line
        = "ERROR: config.xml does not exist. Please run trellis-ios/bin/trellis_plist_to_config_xml path/to/project.";
    ASSERT_TRUE(host.configurationError());
    EXPECT_EQ(host.configurationError()->message, line);
    // Followed by where it was looked for.
    const auto lines = f.env.log.lines();
    auto found = std::find(lines.begin(), lines.end(), line);
    ASSERT_NE(found, lines.end());
    ASSERT_NE(std::next(found), lines.end());
    // The next log line names the exact path that was searched, inside the bundle.
    EXPECT_EQ(*std::next(found),
        "No config.xml at " + (f.env.bundle.path() / "config.xml").string()
            + ": a bundle needs one beside its www folder.");
    EXPECT_FALSE(host.webView());
    // No web view is made, and the engine is never asked to create one.
    EXPECT_EQ(f.env.webEngine.createdCount(), 0u);
}

TEST(HostInit, MalformedConfigXmlIsFatal)
{
    // An unclosed content element makes the XML malformed.
    HostFixture f(bundleWith("<content src=\"index.html\">"));
    auto& host = f.start();
    ASSERT_TRUE(host.configurationError());
    // Only the message prefix is fixed. The same message must also appear in the log.
    EXPECT_TRUE(host.configurationError()->message.starts_with("config.xml parse error line "));
    EXPECT_TRUE(f.env.log.contains(host.configurationError()->message));
    EXPECT_FALSE(host.webView());
}

TEST(HostInit, ConfigXmlIsRead)
{
    HostFixture f(bundleWith(R"(
        <feature name="Device"><param name="ios-package" value="TRLDevice" /><param name="onload" value="true" /></feature>
        <preference name="ErrorUrl" value="oops.html" />
        <access origin="http://example.com" />
        <content src="start.html" />)"));
    // create alone reads the config. Feature and preference names become lower-case keys, and no
    // plugin objects exist until start.
    auto& host = f.create();
    EXPECT_FALSE(host.configurationError());
    EXPECT_EQ(host.pluginsMap().at("device"), "TRLDevice");
    EXPECT_EQ(host.startupPluginNames(), (std::vector<std::string> { "device" }));
    EXPECT_EQ(host.settingForKey("errorurl"), "oops.html");
    EXPECT_EQ(host.startPage(), "start.html");
    EXPECT_TRUE(host.pluginObjects().empty());
    ASSERT_TRUE(host.whitelist());
    // The whitelist is built from the access element; a host not listed there is refused.
    EXPECT_TRUE(host.whitelist()->URLIsAllowed(*platform::Url::parse("http://example.com/x"), false));
    EXPECT_FALSE(host.whitelist()->URLIsAllowed(*platform::Url::parse("http://other.com/x"), false));
}

} // namespace

namespace {

// A host configured without an access list loads its view and start page.
TEST(HostStartup, ViewLoadsWithoutAnAccessList)
{
    trellis::test::HostFixture f;
    auto& host = f.create();
    // configure gets an empty first argument and two nulls, and view() must still load and finish
    // the start page.
    host.configure({}, nullptr, nullptr);
    host.view();
    f.settle();
    EXPECT_TRUE(f.env.log.contains("Finished load of: " + f.fileUrl("www/index.html")))
        << testing::PrintToString(f.env.log.lines());
}

} // namespace
