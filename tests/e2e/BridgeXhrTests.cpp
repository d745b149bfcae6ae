// SPDX-License-Identifier: MIT
// The XHR bridge in WebKitGTK, its requests handled on the main thread: the
// page still sees each request complete, and each command runs once.
#include "AppRun.h"
#include "support/EchoPlugin.h"

#include <string>
#include <vector>

namespace trellis::test {

namespace {

// Records the callback ids the native side answers, and the status of every
// XMLHttpRequest the page sends once it has ended.
constexpr const char* kRecord = "window.answered = []; window.statuses = [];"
                                "var m = trellis.require('trellis/exec'), callback = m.nativeCallback;"
                                "m.nativeCallback = function (id) { answered.push(id);"
                                "  return callback.apply(this, arguments); };"
                                "var send = XMLHttpRequest.prototype.send;"
                                "XMLHttpRequest.prototype.send = function () {"
                                "  this.addEventListener('loadend', function () { statuses.push(this.status); });"
                                "  return send.apply(this, arguments); }; 1";

} // namespace

TEST_F(EndToEndTest, XhrBridgeRequestsCompleteAndRunEachCommandOnce)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());

    // Each page may switch ways at any time: the poke way first, and the
    // way with commands first (its requests must not move the counter the
    // native side expects of the page's first poke).
    const std::vector<std::vector<const char*>> orders { { "xhr", "xhrcmds", "xhr", "xhrcmds" },
        { "xhrcmds", "xhr", "xhrcmds", "xhrcmds", "xhr", "xhr" } };
    for (std::size_t page = 0; page < orders.size(); ++page) {
        if (page > 0) {
            run.evaluate("location.reload(); 1");
            ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == static_cast<int>(page) + 1; }));
        }
        run.evaluate(kRecord);
        int execs = 0;
        for (const char* mode : orders[page]) {
            SCOPED_TRACE(std::string(mode) + " on page " + std::to_string(page + 1));
            ++execs;
            run.evaluate(std::string("window.rt = null; trellis.bridgeMode = '") + mode
                + "'; trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
            ASSERT_TRUE(run.waitForScript("window.rt !== null"));
            // The page's request ends as it always did: answered 200.
            EXPECT_TRUE(run.waitForScript("statuses.length", std::to_string(execs)));
            EXPECT_EQ(run.evaluate("statuses[statuses.length - 1]"), "200");
            // Each command answered once: a command run twice would have been
            // answered before the next one.
            EXPECT_EQ(run.evaluate("answered.length"), std::to_string(execs));
        }
    }
}

TEST_F(EndToEndTest, ABridgeRequestWithABodyOverTheLimitFails)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kRecord);

    // A body of exactly the limit goes through; one byte more fails the
    // request, and no handler sees the body cut short.
    for (int size : { 1 << 20, (1 << 20) + 1 }) {
        run.evaluate("var r = new XMLHttpRequest(); r.open('POST', '/!qav_exec?' + Date.now());"
                     "r.setRequestHeader('rc', '0'); r.send('x'.repeat("
            + std::to_string(size) + ")); 1");
    }
    ASSERT_TRUE(run.waitForScript("statuses.length", "2"));
    EXPECT_EQ(run.evaluate("JSON.stringify(statuses.slice().sort())"), "[0,200]");
    EXPECT_TRUE(run.log().containsSubstring("refused: its body is larger than 1048576 bytes"));
}

// The in-app browser's window loads under the browser's own user agent, the
// one registered while it is open. A page of the main web view that loads
// (or changes its own fragment) meanwhile takes that agent, which names no
// controller: its calls by XMLHttpRequest are still answered, as calls in a
// burst the way a page makes them, small ones and ones too large for a header.
TEST_F(EndToEndTest, XhrCallsAreAnsweredOnAPageThatNavigatedWhileTheBrowserWasOpen)
{
    TestBundle bundle(TestBundle::config("<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>"
                                         "<feature name=\"InAppBrowser\"><param name=\"ios-package\" "
                                         "value=\"TRLInAppBrowser\" /></feature>"),
        { { "index.html",
              "<html><body><script src='trellis.js'></script><script>"
              "window.sent = 0; window.answered = 0;"
              "function burst(mode, calls, size) { trellis.bridgeMode = mode; var text = 'x'.repeat(size);"
              "  for (var i = 0; i < calls; ++i) { ++sent;"
              "    trellis.exec(function (m) { if (m === text) ++answered; }, null, 'Echo', 'echo', [text]); } }"
              "function openBrowser() { trellis.bridgeMode = 'iframe'; window.browserLoaded = false; trellis.exec(function (e) {"
              "  if (e && e.type === 'loadstop') browserLoaded = true; }, null, 'InAppBrowser', 'open',"
              "  ['other.html', '_blank']); }"
              "</script></body></html>" },
            { "other.html", "<html><body><h1>other</h1></body></html>" } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());

    struct Case {
        const char* what;
        const char* navigation;
        bool loads; // a new page (its start closes the browser)
        const char* done; // true once the navigation has happened
    };
    const Case cases[] = {
        { "a fragment change of the page's own", "location.hash = 'route'", false, "location.hash === '#route'" },
        { "a reload", "location.reload()", true, "typeof burst === 'function'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run.evaluate("openBrowser(); 1");
        ASSERT_TRUE(run.waitForScript("browserLoaded"));
        const int loads = run.pageLoads();
        run.evaluate(std::string(c.navigation) + "; 1");
        if (c.loads) {
            ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == loads + 1; }));
        }
        ASSERT_TRUE(run.waitForScript(c.done));
        run.evaluate("burst('xhr', 20, 100); burst('xhrcmds', 20, 100); 1");
        run.evaluate("burst('xhr', 5, 10000); burst('xhrcmds', 5, 10000); 1");
        EXPECT_TRUE(run.waitForScript("answered === sent && sent === 50"))
            << run.evaluate("answered + ' of ' + sent");
        run.evaluate("trellis.bridgeMode = 'iframe'; trellis.exec(null, null, 'InAppBrowser', 'close', []);"
                     "answered = sent = 0; 1");
    }
}

} // namespace trellis::test
