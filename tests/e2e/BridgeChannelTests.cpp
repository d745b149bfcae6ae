// SPDX-License-Identifier: MIT
// The main frame's XHR bridge requests in WebKitGTK go ahead of themselves as
// a script message: the page still sees its request complete, each command
// runs once, and a message without the view's token drives nothing.
#include "AppRun.h"
#include "platform/webkitgtk/WebKitWebView.h"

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

// A message of the bridge's shape (a batch in "cmds") with `token`.
std::string forgedMessage(const std::string& token, const std::string& callbackId)
{
    return "window.webkit.messageHandlers." + std::string(platform::WebKitWebView::kBridgeMessageHandler)
        + ".postMessage({token: '" + token
        + "', method: 'HEAD', url: '/!qav_exec?1', headers: [['rc', '1'], ['cmds', JSON.stringify([['" + callbackId
        + "', 'Device', 'getDeviceInfo', []]])]], id: 'forged.1'});";
}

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

    // Messages without the view's token, from the page and from a data:
    // frame, are refused.
    const std::string frame = "<script>" + forgedMessage("", "Frame1") + "</script>";
    run.evaluate(forgedMessage("0123", "Page1") + "var d = document.createElement('iframe');"
        + "d.src = 'data:text/html,' + encodeURIComponent(" + platform::Value(frame).dump()
        + "); document.body.appendChild(d); 1");
    ASSERT_TRUE(spinUntil([&] {
        std::size_t refused = 0;
        for (const auto& line : run.log().lines())
            refused += line == "WebKitWebView: bridge message without the view's token refused";
        return refused >= 2;
    })) << ::testing::PrintToString(run.log().lines());
    // The page's own calls still go through afterwards; the forged ones never ran.
    run.evaluate("window.rt = null; trellis.bridgeMode = 'xhrcmds';"
                 "trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
    EXPECT_TRUE(run.waitForScript("window.rt !== null"));
    EXPECT_EQ(run.evaluate("answered.length"), std::to_string(execs + 1));
}

} // namespace trellis::test
