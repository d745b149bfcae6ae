// SPDX-License-Identifier: MIT
// Which document a call belongs to in WebKitGTK: the one that holds its
// token, at every moment of a navigation (while a load the application
// started is pending, WebKit already shows the new load's URL although the
// old document still runs and calls).
#include "AppRun.h"
#include "MainViewController.h"
#include "support/loopback/LoopbackServer.h"

#include <memory>
#include <string>

namespace trellis::test {

namespace {

constexpr const char* kBridgePage = "<html><body><script src='trellis.js'></script></body></html>";

std::string browserConfig()
{
    return TestBundle::config(
        R"(<feature name="InAppBrowser"><param name="ios-package" value="TRLInAppBrowser" /></feature><access origin="*" />)");
}

// A server whose "/hang" never answers while it runs; the load fails once
// the server goes away.
std::unique_ptr<LoopbackServer> hangingServer()
{
    auto server = std::make_unique<LoopbackServer>();
    server->route("/hang", [](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = "<html><body>late</body></html>";
        response.delaySeconds = 60;
        return response;
    });
    return server;
}

constexpr const char* kFailed = "Failed to load webpage with error:";

} // namespace

using APageThatStaysWhileTheAppLoadsAnotherGetsEveryCallAnswered = EndToEndCases<const char*>;
TEST_P(APageThatStaysWhileTheAppLoadsAnotherGetsEveryCallAnswered, Way)
{
    const char* mode = GetParam();
    auto server = hangingServer();
    TestBundle bundle(browserConfig(), { { "index.html", kBridgePage } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());

    // The page's own timer makes a call every 200 ms.
    run.evaluate(std::string("trellis.bridgeMode = '") + mode
        + "'; window.made = 0; window.answered = 0;"
          "window.timer = setInterval(function () { ++made;"
          "  trellis.exec(function () { ++answered; }, null, 'Device', 'getDeviceInfo', []); }, 200); 1");
    ASSERT_TRUE(run.waitForScript("answered > 2"));
    run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'open', ['" + server->baseUrl() + "hang', '_self']); 1");
    ASSERT_TRUE(spinUntil([&] { return !server->requestsTo("/hang").empty(); }));
    // Ten of the page's calls are made while the load hangs (however busy the machine).
    run.evaluate("window.madeAtHang = made; 1");
    ASSERT_TRUE(run.waitForScript("made - madeAtHang >= 10"));
    const auto failed = linesStarting(run, kFailed);
    server.reset(); // the load fails: the page stays
    ASSERT_TRUE(spinUntil([&] { return linesStarting(run, kFailed) > failed; }));

    run.evaluate("clearInterval(timer); 1");
    EXPECT_TRUE(run.waitForScript("answered === made")) << run.evaluate("answered + ' of ' + made");
    EXPECT_EQ(run.evaluate("made > 12"), "true");
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_FALSE(run.log().containsSubstring("WebKitWebView: a bridge message of a document "));
}
INSTANTIATE_TEST_SUITE_P(EndToEndTest, APageThatStaysWhileTheAppLoadsAnotherGetsEveryCallAnswered,
    ::testing::Values("iframe", "xhrcmds"), CaseTestName {});

TEST_F(EndToEndTest, AHashSignalWhileTheAppLoadsAnotherPageIsPutBackToThePagesOwnUrl)
{
    auto server = hangingServer();
    // A bridge of the page's own signals from the page's own timer (the
    // engine keeps such a fragment), without a token.
    TestBundle bundle(browserConfig(),
        { { "index.html",
            "<html><body><script src='trellis.js'></script><script>"
            "window.signals = 0; window.wanted = 0;"
            "setInterval(function () { if (signals < wanted) { location.hash = '%01'; ++signals; } }, 20);"
            "</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string page = run.evaluate("location.href");
    run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'open', ['" + server->baseUrl() + "hang', '_self']); 1");
    ASSERT_TRUE(spinUntil([&] { return !server->requestsTo("/hang").empty(); }));

    // Its URL is put back to its own, not to the pending load's.
    run.evaluate("wanted = 1");
    ASSERT_TRUE(run.waitForScript("signals", "1"));
    EXPECT_TRUE(run.waitForScript("location.href === " + platform::Value(page).dump(), "true", 5))
        << run.evaluate("location.href");
    spinUntil([&] { return server->requestsTo("/hang").size() > 1; }, 1);
    EXPECT_EQ(server->requestsTo("/hang").size(), 1u);

    // (WebKit ends the pending load for the page's fragment change.) The
    // page's next signal is a navigation again, and is put back too.
    run.evaluate("wanted = 2");
    ASSERT_TRUE(run.waitForScript("signals", "2"));
    EXPECT_TRUE(run.waitForScript("location.href === " + platform::Value(page).dump(), "true", 5))
        << run.evaluate("location.href");
    server.reset();
    EXPECT_EQ(run.pageLoads(), 1);
}

} // namespace trellis::test
