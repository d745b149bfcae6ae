// SPDX-License-Identifier: MIT
// The XHR bridge in WebKitGTK, its requests handled on the main thread: the
// page still sees each request complete, and each command runs once.
#include "AppRun.h"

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
            ASSERT_TRUE(run.waitForScript("window.rt !== null", "true", 5));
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

} // namespace trellis::test
