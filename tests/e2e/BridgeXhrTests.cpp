// SPDX-License-Identifier: MIT
// The XHR bridge in WebKitGTK, its requests handled on the main thread: the
// page still sees each request complete, and each command runs once.
#include "AppRun.h"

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
    run.evaluate(kRecord);

    // The poke way first: the page's first request carries counter 1.
    int execs = 0;
    for (const char* mode : { "xhr", "xhrcmds", "xhr", "xhrcmds" }) {
        SCOPED_TRACE(mode);
        ++execs;
        run.evaluate(std::string("window.rt = null; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
        EXPECT_TRUE(run.waitForScript("window.rt !== null"));
        // The page's request ends as it always did: answered 200.
        EXPECT_TRUE(run.waitForScript("statuses.length", std::to_string(execs)));
        EXPECT_EQ(run.evaluate("statuses[statuses.length - 1]"), "200");
        // Each command answered once: a command run twice would have been
        // answered before the next one.
        EXPECT_EQ(run.evaluate("answered.length"), std::to_string(execs));
    }
}

} // namespace trellis::test
