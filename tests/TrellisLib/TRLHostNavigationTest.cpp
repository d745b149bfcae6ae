// SPDX-License-Identifier: MIT
#include "HostFixture.h"
#include "TRLCommandQueue.h"
#include "TRLUserAgentUtil.h"

#include <gtest/gtest.h>

using namespace trellis;
using platform::NavigationType;
using platform::Url;
using platform::UrlRequest;
using trellis::test::bundleWith;
using trellis::test::HostFixture;

namespace {

const char* kConfig = R"(<access origin="http://allowed.com" /><content src="index.html" />
    <preference name="ErrorUrl" value="error.html" />)";

// The error page is added because ErrorUrl resolves to nothing when its file is missing (see
// ErrorUrlCases), and the failure tests below expect a load of it.
platform::TestPlatform::Files navigationBundle()
{
    auto files = bundleWith(kConfig);
    files["www/error.html"] = "<html><body>error</body></html>";
    return files;
}

// Counts the notifications of one name.
struct Counter {
    // The observer lambda captures this, so a Counter must stay at its address while observed.
    // Members initialise in declaration order, so count and last exist before the observation is
    // registered.
    Counter(platform::NotificationCenter& center, const char* name)
        : observation(center.observe(name, nullptr, [this](const platform::Notification& n) {
            ++count;
            last = n.object;
        }))
    {
    }
    int count { 0 };
    std::any last;
    // Declared last so it is built after, and destroyed before, the count and last that the
    // callback writes.
    platform::NotificationCenter::Observation observation;
};

TEST(HostNavigation, PolicyRulesInOrder)
{
    // One row per URL: whether the policy answer is true, the only log line expected, whether the
    // application opened it, and whether the open-URL notification went out.
    struct Case {
        const char* url;
        bool allowed;
        const char* logLine; // "" when none
        bool opened; // handed to another application
        bool notified; // TRLPluginHandleOpenURLNotification
    };
    // Rows cover each rule the host applies. The refusing plugin blocks even a file URL. An
    // allowed host passes. evil.com is rejected with a log line. mailto goes to the application.
    // tel, foo and the upper-case QAV scheme are announced by notification instead. Because QAV
    // does not match the lower-case bridge scheme, it falls through to the hand-off.
    const Case cases[] = {
        { "qav://ready", false, "", false, false }, { "http://allowed.com/page#%01", false, "", false, false },
        { "http://allowed.com/page#%02", false, "", false, false },
        { "http://allowed.com/page#%03", true, "", false, false },
        { "file:///override.html", false, "", false, false }, // the plugin refuses even a file URL
        { "file:///anything.html", true, "", false, false }, // the access list is not asked
        { "tel:555", false, "", false, true }, // no web view shows it: handed off
        { "about:blank", false, "", false, false },
        { "data:text/html,hi", true, "", false, false }, { "http://allowed.com/x", true, "", false, false },
        { "http://evil.com/x", false, "ERROR whitelist rejection: url='http://evil.com/x'", false, false },
        { "mailto:a@b.c", false, "", true, false }, { "foo:bar", false, "", false, true },
        { "QAV://ready", false, "", false, true }, // scheme comparisons are exact
    };
    for (const auto& c : cases) {
        // A fresh fixture per row, so the log, opened URLs and notifications of one row cannot
        // leak into the next.
        HostFixture f(navigationBundle());
        auto& host = f.start();
        f.settle();
        auto plugin = std::make_shared<trellis::test::RefusingPlugin>(f.runtime, host.webView());
        // Only this exact URL is refused, which shows that a plugin's refusal is asked before the
        // file-scheme pass.
        plugin->refuse = "file:///override.html";
        host.registerPlugin(plugin, "Refuser");
        // Start-up output is cleared, and the counter is made after it, so only this one request's
        // effects are measured.
        f.env.log.clear();
        f.webView()->clearRecords();
        Counter openUrl(f.env.notifications, TRLPluginHandleOpenURLNotification);

        UrlRequest request(*Url::parse(c.url));
        request.sender = f.webView()->pageSender(true);
        EXPECT_EQ(host.shouldStartLoadWithRequest(*f.webView(), request, NavigationType::LinkClicked), c.allowed)
            << c.url;
        // An empty logLine means the request must log nothing at all, not merely lack some line.
        if (*c.logLine) {
            EXPECT_TRUE(f.env.log.contains(c.logLine)) << c.url << testing::PrintToString(f.env.log.lines());
        } else {
            EXPECT_TRUE(f.env.log.lines().empty()) << c.url << testing::PrintToString(f.env.log.lines());
        }
        EXPECT_EQ(f.env.application.openedUrls.size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(openUrl.count, c.notified ? 1 : 0) << c.url;
        if (c.notified) {
            // The notification's object carries the requested Url, so its string must round-trip
            // to the row's text.
            EXPECT_EQ(std::any_cast<Url>(openUrl.last).absoluteString(), c.url);
        }
    }
}

// The bridge URL is refused as a navigation, and instead makes the host ask the page for its
// queued commands by evaluating the fetch script.
TEST(HostNavigation, NavigationBridgeFetchesThePagesCommands)
{
    HostFixture f(navigationBundle());
    auto& host = f.start();
    f.settle();
    // Records are cleared so that scripts evaluated during start-up cannot satisfy the search
    // below.
    f.webView()->clearRecords();
    UrlRequest request(*Url::parse("qav://ready"));
    request.sender = f.webView()->pageSender(true);
    EXPECT_FALSE(host.shouldStartLoadWithRequest(*f.webView(), request, NavigationType::Other));
    const auto& scripts = f.webView()->evaluatedScripts();
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "trellis.require('trellis/exec').nativeFetchMessages()"),
        scripts.end());
}

TEST(HostPageLoad, EachStartResetsAndEachFinishAnnouncesTheLoad)
{
    HostFixture f(navigationBundle());
    Counter resets(f.env.notifications, TRLPluginResetNotification);
    Counter loads(f.env.notifications, TRLPageDidLoadNotification);
    auto& host = f.start();
    // Set after start but before settle, so only the page finish can turn the indicator off.
    f.env.application.networkActivityIndicatorVisible = true;
    f.settle();
    EXPECT_EQ(resets.count, 1);
    EXPECT_EQ(loads.count, 1);
    EXPECT_EQ(std::any_cast<std::shared_ptr<platform::WebView>>(loads.last), host.webView());
    EXPECT_FALSE(f.env.application.networkActivityIndicatorVisible);
    EXPECT_TRUE(f.env.log.contains("Finished load of: " + f.fileUrl("www/index.html")));
    // Zero after the finish means the host released the user-agent lock that it held for its start
    // page.
    EXPECT_EQ(host.userAgentLockToken(), 0);

    // Someone else takes the lock; the second page's finish must leave it.
    std::int64_t other = 0;
    // The token handed to this other taker is kept. After the second load the util must still hold
    // it, so a later finish must not release a lock the host no longer owns.
    f.runtime.userAgentUtil().acquireLock([&](std::int64_t token) { other = token; });
    // Poking with id 1 makes the reset on the next load visible as lastRequestId dropping back to
    // 0.
    host.commandQueue()->processXhrExecBridgePoke(1);
    EXPECT_EQ(host.commandQueue()->lastRequestId(), 1);

    // Auto-load is still on, so settle drives this load through its question, start and finish.
    f.webView()->loadRequest(UrlRequest(*Url::parse("http://allowed.com/two")));
    f.settle();
    EXPECT_EQ(resets.count, 2);
    EXPECT_EQ(loads.count, 2);
    EXPECT_EQ(host.commandQueue()->lastRequestId(), 0);
    // Two reset lines: one for the start page and one for this load.
    EXPECT_EQ(f.env.log.count("Resetting plugins due to page load."), 2u);
    EXPECT_TRUE(f.env.log.contains("Finished load of: http://allowed.com/two"));
    EXPECT_EQ(f.runtime.userAgentUtil().currentToken(), other);
}

// Drives loads by hand: question, then start and failure as the test says.
struct FailureFixture : HostFixture {
    // Auto-load is turned off only after the start page has settled. From then on a load stops
    // after the policy question, and the test posts start and failure itself.
    FailureFixture()
        : HostFixture(navigationBundle())
    {
        start();
        settle();
        webView()->setAutoLoad(false);
        webView()->clearRecords();
        env.log.clear();
    }
    // The first settle answers the policy question. The second lets the host handle the start
    // before any failure is posted.
    void loadAndStart(const std::string& url)
    {
        webView()->loadRequest(UrlRequest(*Url::parse(url)));
        settle();
        webView()->postStart();
        settle();
    }
    std::vector<std::string> loadedUrls() const
    {
        std::vector<std::string> urls;
        for (const auto& load : webView()->loads())
            urls.push_back(load.request ? load.request->url.absoluteString() : "html");
        return urls;
    }
};

TEST(HostPageLoad, FailureLoadsTheErrorPageWithTheEscapedMessage)
{
    FailureFixture f;
    f.loadAndStart("http://allowed.com/bad");
    // The message holds characters a query must escape. The space becomes %20, ':' %3A, '&' %26,
    // '#' %23 and '+' %2B, as the expected error URL shows.
    f.webView()->postFail(platform::Error { platform::kUrlErrorDomain, -1001, "timed out & gone #1+1" });
    f.settle();
    EXPECT_TRUE(f.env.log.contains("Failed to load webpage with error: timed out & gone #1+1"));
    const std::string errorPage = f.fileUrl("www/error.html")
        + "?error=Failed%20to%20load%20webpage%20with%20error%3A%20timed%20out%20%26%20gone%20%231%2B1";
    EXPECT_EQ(f.loadedUrls(), (std::vector<std::string> { "http://allowed.com/bad", errorPage }));
    // The error page URL itself is logged, so it is checked in full here as well.
    EXPECT_TRUE(f.env.log.contains(errorPage));

    // The error page failing in turn is not answered with itself again.
    f.webView()->postStart();
    f.settle();
    f.webView()->postFail(platform::Error { platform::kUrlErrorDomain, -1100, "no file" });
    f.settle();
    EXPECT_EQ(f.loadedUrls().size(), 2u);
    EXPECT_TRUE(f.env.log.contains("Failed to load webpage with error: no file"));
}

TEST(HostPageLoad, CancelAndCutInShowNoErrorPage)
{
    {
        FailureFixture f;
        f.loadAndStart("http://allowed.com/slow");
        // A cancelled load logs the failure, but adds no error page.
        f.webView()->postCancel();
        f.settle();
        EXPECT_EQ(f.loadedUrls(), (std::vector<std::string> { "http://allowed.com/slow" }));
        EXPECT_TRUE(f.env.log.contains("Failed to load webpage with error: cancelled"));
    }
    {
        FailureFixture f;
        f.webView()->loadRequest(UrlRequest(*Url::parse("http://allowed.com/first")));
        f.settle();
        // A second load issued before the first one starts. The host logs the state it was in, and
        // still lets both loads through.
        f.webView()->loadRequest(UrlRequest(*Url::parse("http://allowed.com/second")));
        f.settle();
        EXPECT_TRUE(f.env.log.contains("TRLWebViewDelegate: Navigation started when state=1"));
        EXPECT_EQ(
            f.loadedUrls(), (std::vector<std::string> { "http://allowed.com/first", "http://allowed.com/second" }));
    }
}

TEST(HostPageLoad, OnlyACommittedDocumentResetsTheBridge)
{
    HostFixture f(navigationBundle());
    // The counter is registered before start so that the start page's reset is counted.
    Counter resets(f.env.notifications, TRLPluginResetNotification);
    auto& host = f.start();
    f.settle();
    f.webView()->setAutoLoad(false);
    ASSERT_EQ(resets.count, 1);
    // Request id 1 is the value that must survive the failed load below.
    host.commandQueue()->processXhrExecBridgePoke(1);
    f.env.log.clear();

    // A load that begins and fails before its document comes (an unreachable
    // server): the page, its counter and its plugins stay as they were.
    f.webView()->loadRequest(UrlRequest(*Url::parse("http://allowed.com/unreachable")));
    f.settle();
    // Only a provisional start is posted, so the load fails before any document is committed.
    f.webView()->postProvisionalStart();
    f.webView()->postFail(platform::Error { platform::kUrlErrorDomain, -1004, "could not connect" });
    f.settle();
    EXPECT_EQ(resets.count, 1);
    EXPECT_EQ(host.commandQueue()->lastRequestId(), 1);
    EXPECT_FALSE(f.env.log.contains("Resetting plugins due to page load."));
    // The queue still advances to id 2, so the failed load did not reset it.
    host.commandQueue()->processXhrExecBridgePoke(2);
    EXPECT_EQ(host.commandQueue()->lastRequestId(), 2);

    // A load whose document comes resets them when it comes.
    f.webView()->loadRequest(UrlRequest(*Url::parse("http://allowed.com/next")));
    f.settle();
    f.webView()->postProvisionalStart();
    f.settle();
    EXPECT_EQ(resets.count, 1);
    // The reset comes at commit, not at provisional start, which is why the count was still 1 just
    // above.
    f.webView()->postCommit();
    f.settle();
    EXPECT_EQ(resets.count, 2);
    EXPECT_EQ(host.commandQueue()->lastRequestId(), 0);
    EXPECT_TRUE(f.env.log.contains("Resetting plugins due to page load."));
}

TEST(HostPageLoad, FailureReleasesTheLockOnce)
{
    HostFixture f(navigationBundle());
    auto& host = f.start();
    // Auto-load is turned off before the first settle, so the start page stops after its policy
    // question while still holding the lock.
    f.webView()->setAutoLoad(false);
    f.settle(); // the start page's question
    EXPECT_EQ(host.userAgentLockToken(), 1);
    f.webView()->postStart();
    f.webView()->postFail(platform::Error { platform::kUrlErrorDomain, -1001, "timed out" });
    f.settle();
    EXPECT_EQ(host.userAgentLockToken(), 0);
    // After one start and one failure, both the host's copy of the token and the util's current
    // token are 0.
    EXPECT_EQ(f.runtime.userAgentUtil().currentToken(), 0);
}

} // namespace
