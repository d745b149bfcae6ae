// SPDX-License-Identifier: MIT
// Who may drive the bridge in WebKitGTK: the app's page, not the frames it
// shows nor another web view.
#include "AppRun.h"
#include "MainViewController.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "support/loopback/LoopbackServer.h"

#include <webkit2/webkit2.h>

namespace trellis::test {

namespace {

constexpr const char* kRefused = "Bridge request refused from an untrusted sender";
constexpr const char* kDropped = "Bridge batch in a URL fragment dropped";

// Script for a frame: an XHR bridge batch, a poke with the largest counter a
// page can send, and a hash batch of the frame's own.
std::string hostileFrameScript()
{
    return "function x(h){var r=new XMLHttpRequest();r.open('GET','/!qav_exec?'+Math.random());"
           "for(var k in h)r.setRequestHeader(k,h[k]);r.send();}"
           "x({rc:'1',cmds:JSON.stringify([['Frame1','Device','getDeviceInfo',[]]])});"
           "x({rc:'9007199254740991'});"
           "location.hash='%02'+encodeURIComponent(JSON.stringify([['Frame2','Device','getDeviceInfo',[]]]));";
}

} // namespace

TEST_F(EndToEndTest, FramesWithAnOpaqueOriginCannotDriveThePlugins)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kRecordAnswers);

    // A data: frame and a sandboxed frame of the app's own page.
    const std::string frameHtml = "<script>" + hostileFrameScript() + "</script>";
    run.evaluate("var d = document.createElement('iframe');"
                 "d.src = 'data:text/html,' + encodeURIComponent("
        + platform::Value(frameHtml).dump()
        + ");"
          "document.body.appendChild(d);"
          "var s = document.createElement('iframe'); s.sandbox = 'allow-scripts';"
          "s.srcdoc = "
        + platform::Value(frameHtml).dump() + "; document.body.appendChild(s); 1");
    ASSERT_TRUE(spinUntil([&] {
        std::size_t refused = 0;
        for (const auto& line : run.log().lines())
            refused += line.starts_with(kRefused) || line.starts_with(kDropped);
        return refused >= 2; // the frames' requests: one line, the repeats counted
    })) << ::testing::PrintToString(run.log().lines());

    // The page's own calls still go through every way, the XHR poke
    // included (the frames' counter moved nothing).
    for (const char* mode : { "xhr", "xhrcmds", "hashcmds" }) {
        SCOPED_TRACE(mode);
        run.evaluate(std::string("window.rt = null; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
        EXPECT_TRUE(run.waitForScript("window.rt !== null"));
    }
    EXPECT_EQ(run.evaluate("answered.filter(function (id) { return id.indexOf('Frame') === 0; }).length"), "0");
    EXPECT_EQ(run.evaluate("answered.length"), "3");
}

TEST_F(EndToEndTest, FramesOfAnOriginTheAccessListAllowsRunNoCommands)
{
    // The entry of the guide's sample: every origin may be loaded. An http
    // frame of the app's page sends what hostileFrameScript sends, with
    // services no plugin has (a line names each that ran).
    LoopbackServer other;
    std::string script = hostileFrameScript();
    for (const char* service : { "'Frame1','Device'", "'Frame2','Device'" })
        script.replace(script.find(service), std::string(service).size(),
            std::string(service).substr(0, 9) + "'MarkFrame'");
    other.route("/frame.html", [script](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = "<html><body><script>" + script + "document.title='sent';</script></body></html>";
        return response;
    });
    TestBundle bundle(TestBundle::config("<access origin=\"*\" />"),
        { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kRecordAnswers);
    run.evaluate("var f = document.createElement('iframe'); f.src = " + platform::Value(other.baseUrl() + "frame.html").dump()
        + "; document.body.appendChild(f); 1");
    ASSERT_TRUE(spinUntil([&] { return run.log().containsSubstring(kRefused) || run.log().containsSubstring("MarkFrame"); }))
        << ::testing::PrintToString(run.log().lines());
    spinUntil([&] { return run.log().containsSubstring("MarkFrame"); }, 1);

    // The page's own calls go through; nothing of the frame's ran.
    for (const char* mode : { "xhr", "xhrcmds", "iframe", "hashcmds" }) {
        SCOPED_TRACE(mode);
        run.evaluate(std::string("window.rt = null; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
        EXPECT_TRUE(run.waitForScript("window.rt !== null"));
    }
    EXPECT_FALSE(run.log().containsSubstring("MarkFrame")) << ::testing::PrintToString(run.log().lines());
    EXPECT_EQ(run.evaluate("answered.length"), "4");
}

TEST_F(EndToEndTest, AWebViewThatDoesNotServeTheBridgeIsRefused)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kRecordAnswers);

    // Another web view of the same engine (as the in-app browser's), whose
    // page names the app's controller and sends a batch straight to the
    // bridge scheme.
    auto other = run.engine().createWebKitWebView(platform::makeRect(0, 0, 100, 100));
    ASSERT_FALSE(other->servesBridge());
    const std::string vc = std::to_string(run.app().viewController()->controllerId());
    const std::string html = "<script>var r=new XMLHttpRequest();"
                             "r.open('GET','trellis-bridge://localhost/!qav_exec');r.setRequestHeader('vc','"
        + vc
        + "');r.setRequestHeader('rc','1');"
          "r.setRequestHeader('cmds',JSON.stringify([['Other1','Device','getDeviceInfo',[]]]));"
          "r.onloadend=function(){document.title='sent '+r.status;};r.send();</script>";
    webkit_web_view_load_html(other->webKitView(), html.c_str(), "file:///other/index.html");
    ASSERT_TRUE(spinUntil([&] {
        const char* title = webkit_web_view_get_title(other->webKitView());
        return title && std::string(title).starts_with("sent");
    }));
    EXPECT_STREQ(webkit_web_view_get_title(other->webKitView()), "sent 0");
    EXPECT_TRUE(
        run.log().contains("WebKitEngine: bridge request of a web view that does not serve the bridge refused"));
    // The view gets no bridge script either: "/!qav_exec" stays a file URL.
    EXPECT_EQ(run.evaluate("answered.length"), "0");
}

} // namespace trellis::test
