// SPDX-License-Identifier: MIT
// The access list in WebKitGTK beyond navigations: WebSocket connections,
// entries the content filter cannot say in bounded time, and subresources
// while the filter is still being made. Two loopback servers in the test
// process stand for an allowed and a denied site.
#include "AppRun.h"
#include "MainViewController.h"
#include "TRLWhitelist.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "support/loopback/LoopbackServer.h"

#include <string>

namespace trellis::test {

namespace {

// The page's probes: an image and a WebSocket that sends one message, each
// reporting what happened in window.events.
constexpr const char* kProbes = "window.events = [];"
                                "function image(name, url) { var i = new Image();"
                                "  i.onload = function () { events.push(name + ' image load'); };"
                                "  i.onerror = function () { events.push(name + ' image error'); }; i.src = url; }"
                                "function socket(name, url) { var s = new WebSocket(url);"
                                "  s.onopen = function () { s.send('hello ' + name); };"
                                "  s.onmessage = function (e) { events.push(name + ' message ' + e.data); };"
                                "  s.onerror = function () { events.push(name + ' socket error'); }; }"
                                "1";

// "http://127.0.0.1:<port>" of a server.
std::string origin(const LoopbackServer& server)
{
    return server.baseUrl().substr(0, server.baseUrl().size() - 1);
}

std::string accessConfig(const std::vector<std::string>& origins)
{
    std::string access;
    for (const auto& entry : origins)
        access += "<access origin=\"" + entry + "\" />";
    return TestBundle::config(access);
}

std::size_t webSocketHandshakes(const LoopbackServer& server)
{
    std::size_t count = 0;
    for (const auto& request : server.requests())
        count += request.method == "WEBSOCKET";
    return count;
}

constexpr const char* kProbePage = "<html><body>probes</body></html>";

} // namespace

TEST_F(EndToEndTest, WebSocketsFollowTheAccessList)
{
    LoopbackServer allowed, denied;
    TestBundle bundle(accessConfig({ origin(allowed) }), { { "index.html", kProbePage } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kProbes);
    run.evaluate(
        "socket('denied', '" + denied.webSocketUrl() + "'); socket('allowed', '" + allowed.webSocketUrl() + "'); 1");
    ASSERT_TRUE(run.waitForScript("events.indexOf('allowed message hello allowed') >= 0"))
        << run.evaluate("JSON.stringify(events)");
    ASSERT_TRUE(run.waitForScript("events.indexOf('denied socket error') >= 0"))
        << run.evaluate("JSON.stringify(events)");
    EXPECT_EQ(webSocketHandshakes(denied), 0u);
    EXPECT_TRUE(denied.webSocketMessages().empty());
    EXPECT_EQ(allowed.webSocketMessages(), std::vector<std::string> { "hello allowed" });
}

TEST_F(EndToEndTest, AnEntryWithAVeryLongWildcardPathKeepsTheFilterClosed)
{
    // Three thousand wildcards: such an entry once took WebKit longer to
    // compile than the view waits, and the page went unfiltered meanwhile.
    LoopbackServer allowed, denied;
    std::string longPath = "/";
    for (int i = 0; i < 3000; ++i)
        longPath += "a*";
    TestBundle bundle(
        accessConfig({ origin(allowed) + longPath, origin(allowed) + "/ok.png" }), { { "index.html", kProbePage } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kProbes);
    run.evaluate("image('denied', '" + denied.baseUrl() + "x.png'); image('allowed', '" + allowed.baseUrl()
        + "ok.png'); socket('denied', '" + denied.webSocketUrl() + "'); 1");
    ASSERT_TRUE(spinUntil([&] { return !allowed.requestsTo("/ok.png").empty(); }));
    ASSERT_TRUE(run.waitForScript("events.indexOf('denied image error') >= 0 && events.indexOf('denied socket "
                                  "error') >= 0"))
        << run.evaluate("JSON.stringify(events)");
    EXPECT_TRUE(denied.requests().empty());
    EXPECT_TRUE(run.log().containsSubstring("more than 32 wildcards"));
}

TEST_F(EndToEndTest, SubresourcesAreRefusedUntilTheFilterIsInPlace)
{
    LoopbackServer allowed, denied;
    TestBundle bundle(accessConfig({ origin(allowed) }), { { "index.html", kProbePage } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    auto view = std::dynamic_pointer_cast<platform::WebKitWebView>(run.webView());
    ASSERT_TRUE(view);
    run.evaluate(kProbes);

    // The list set again without waiting for its filter: at no moment is
    // the denied server reached, and the allowed one is once the filter is in.
    view->setFilterWaitTimeout(0);
    view->setSubresourceAllowList(run.app().viewController()->whitelist()->httpAllowRules());
    run.evaluate("image('denied', '" + denied.baseUrl() + "x.png'); socket('denied', '" + denied.webSocketUrl()
        + "'); window.tries = 0; (function again() { ++tries; image('allowed', '" + allowed.baseUrl()
        + "ok.png?' + tries); if (tries < 400) setTimeout(again, 25); })(); 1");
    ASSERT_TRUE(spinUntil([&] { return !allowed.requestsTo("/ok.png").empty(); }));
    ASSERT_TRUE(run.waitForScript("events.indexOf('denied image error') >= 0 && events.indexOf('denied socket "
                                  "error') >= 0"));
    EXPECT_TRUE(denied.requests().empty());
    EXPECT_TRUE(run.log().containsSubstring("refused until it is in place"));
}

} // namespace trellis::test
