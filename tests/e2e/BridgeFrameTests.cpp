// SPDX-License-Identifier: MIT
// Pages served over http in WebKitGTK, with frames of other origins: only the
// page's own document runs commands, whatever the frames (or an earlier
// document of an origin not trusted with commands) learned or signalled.
#include "AppRun.h"
#include "support/loopback/LoopbackServer.h"

#include <fstream>
#include <sstream>
#include <string>

namespace trellis::test {

namespace {

constexpr const char* kFrameBatchRan = "Plugin 'Mark";

std::string frameTestOrigin(const LoopbackServer& server)
{
    return server.baseUrl().substr(0, server.baseUrl().size() - 1);
}

std::string pageScript()
{
    std::ifstream script(std::filesystem::path(TRELLIS_SOURCE_DIR) / "js" / "trellis.js");
    std::stringstream text;
    text << script.rdbuf();
    return text.str();
}

void serve(LoopbackServer& server, const std::string& path, const std::string& html)
{
    server.route(path, [html](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = html;
        return response;
    });
}

// The page script, beside the pages of `folder`.
void serveScript(LoopbackServer& server, const std::string& folder)
{
    server.route(folder + "trellis.js", [script = pageScript()](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "application/javascript";
        response.body = script;
        return response;
    });
}

// A frame page's script: it tells its parent when it is done.
std::string framePage(const std::string& script)
{
    return "<html><body><script>try {" + script + "} catch (e) {} parent.postMessage('done', '*');</script></body></html>";
}

// The app's page: it counts the frames that are done.
constexpr const char* kAppPage = "<html><body><script src='trellis.js'></script><script>"
                                 "window.framesDone = 0;"
                                 "window.addEventListener('message', function (e) {"
                                 "  if (e.data === 'done') ++framesDone; });"
                                 "function frame(src) { var f = document.createElement('iframe'); f.src = src;"
                                 "  document.body.appendChild(f); }"
                                 "</script></body></html>";

bool pageCallIsAnswered(AppRun& run, const char* mode, double seconds = 10)
{
    run.evaluate(std::string("window.rt = null; trellis.bridgeMode = '") + mode
        + "'; trellis.exec(function (m) { window.rt = m.platform; }, null, 'Device', 'getDeviceInfo', []); 1");
    return run.waitForScript("window.rt !== null", "true", seconds);
}

// An app whose start page goes on to a page that the access list lets load
// (under a path) but whose origin it does not trust with commands.
struct UntrustedPageRun {
    LoopbackServer other;
    TestBundle bundle { TestBundle::config("<access origin=\"" + frameTestOrigin(other) + "/page/*\" />"),
        { { "index.html", "<html><body>start</body></html>" } } };
    AppRun run { bundle.path() };

    // Launches the app and waits until the untrusted page's script is there.
    void showUntrustedPage()
    {
        serve(other, "/page/index.html", kAppPage);
        serveScript(other, "/page/");
        ASSERT_TRUE(run.launchAndWaitForLoad());
        run.evaluate("location.href = " + platform::Value(other.baseUrl() + "page/index.html").dump() + "; 1");
        ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
        ASSERT_TRUE(run.waitForScript("typeof trellis", "object"));
    }
};

} // namespace

TEST_F(EndToEndTest, FramesThatSetTheTopPagesFragmentRunNoCommands)
{
    // The app's pages come from an origin trusted with commands; the other
    // server's pages may be shown in frames, but its origin is not trusted.
    LoopbackServer app, other;
    const std::string page = app.baseUrl() + "app/index.html";
    const std::string batch = R"([["x","Mark","x",[]]])";
    // The token the page's document was given cannot be read from the frame.
    const std::string navigate = "var t = ''; try { t = top.trellisHashToken || ''; } catch (e) {}"
                                 "var u = " + platform::Value(page).dump()
        + " + '#%02' + t + encodeURIComponent(" + platform::Value(batch).dump()
        + "); top.location.href = u; setTimeout(function () { top.location.replace(u); }, 50);";
    serve(app, "/app/index.html", kAppPage);
    serveScript(app, "/app/");
    serve(other, "/frame/hostile.html", framePage(navigate));
    TestBundle bundle(TestBundle::config("<access origin=\"" + frameTestOrigin(app) + "\" /><access origin=\"" + frameTestOrigin(other)
                          + "/frame/*\" />"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate("location.href = " + platform::Value(page).dump() + "; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    ASSERT_TRUE(run.waitForScript("typeof trellis", "object"))
        << run.evaluate("location.href + ' ' + document.documentElement.outerHTML") << ::testing::PrintToString(run.log().lines());
    run.evaluate(kRecordAnswers);

    // A cross-origin frame and a data: frame each navigate the top window to
    // the page's URL plus a batch, by href and by replace().
    run.evaluate("frame(" + platform::Value(other.baseUrl() + "frame/hostile.html").dump()
        + "); frame('data:text/html,' + encodeURIComponent(" + platform::Value(framePage(navigate)).dump() + ")); 1");
    ASSERT_TRUE(run.waitForScript("framesDone", "2"));
    // Their replace() comes a little later.
    spinUntil([&] { return run.log().containsSubstring(kFrameBatchRan); }, 1);

    // The page's own calls are answered in every way; its URL keeps no
    // bridge fragment.
    for (const char* mode : { "xhr", "xhrcmds", "iframe", "hash", "hashcmds" }) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pageCallIsAnswered(run, mode));
    }
    EXPECT_FALSE(run.log().containsSubstring(kFrameBatchRan)) << ::testing::PrintToString(run.log().lines());
    EXPECT_EQ(run.evaluate("location.href"), page);
    EXPECT_EQ(run.evaluate("answered.length"), "5");
}

TEST_F(EndToEndTest, ABridgeTokenAnEarlierDocumentReadRunsNothingForALaterOne)
{
    // A page of an origin not trusted with commands (the access list lets it
    // load, under a path) reads what the bridge gives its document.
    LoopbackServer app, other;
    const std::string page = app.baseUrl() + "app/index.html";
    serve(app, "/app/index.html", kAppPage);
    serveScript(app, "/app/");
    serve(other, "/page/reader.html",
        "<html><body><script src='trellis.js'></script><script>"
        "window.tokens = {};"
        "var h = window.webkit && webkit.messageHandlers && webkit.messageHandlers.trellisBridge;"
        "if (h) { var p = Object.getPrototypeOf(h), post = p.postMessage;"
        "  p.postMessage = function (t) { tokens.message = String(t); return Reflect.apply(post, this, [t]); }; }"
        "var apply = Function.prototype.apply;"
        "Function.prototype.apply = function (self, args) {"
        "  if (args && typeof args[1] === 'string' && args[1].indexOf('!qav_exec') > 0) tokens.xhr = args[1];"
        "  return Reflect.apply(this, self, args || []); };"
        "var r = new XMLHttpRequest(); r.open('HEAD', '/!qav_exec?1'); r.setRequestHeader('rc', '0'); r.send();"
        "tokens.hash = String(window.trellisHashToken);"
        "Function.prototype.apply = apply;"
        "trellis.bridgeMode = 'iframe'; trellis.exec(null, null, 'Device', 'getDeviceInfo', []);"
        "</script></body></html>");
    serveScript(other, "/page/");
    TestBundle bundle(TestBundle::config("<access origin=\"" + frameTestOrigin(app) + "\" /><access origin=\"" + frameTestOrigin(other)
                          + "/page/*\" />"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate("location.href = " + platform::Value(other.baseUrl() + "page/reader.html").dump() + "; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    ASSERT_TRUE(run.waitForScript("typeof tokens.xhr", "string"));
    run.waitForScript("typeof tokens.message", "string", 2);
    const std::string xhrUrl = run.evaluate("tokens.xhr");
    const std::string hashToken = run.evaluate("tokens.hash");
    ASSERT_EQ(hashToken.size(), 32u);
    const std::string message = run.evaluate("tokens.message || ''");

    // The app goes on to its own page, whose data: frame uses what the
    // earlier document read: the XHR way's URL, the message channel and the
    // hash way's token.
    run.evaluate("location.href = " + platform::Value(page).dump() + "; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 3; }));
    ASSERT_TRUE(run.waitForScript("typeof frame", "function"));
    run.evaluate(kRecordAnswers);
    const std::string xhrPath = xhrUrl.substr(0, xhrUrl.find("!qav_exec")) + "!qav_exec";
    const std::string frameScript = "top.location.href = " + platform::Value(page + "#%02" + hashToken).dump()
        + " + encodeURIComponent(JSON.stringify([['z', 'MarkHash', 'z', []]]));"
          "var r = new XMLHttpRequest(); r.open('HEAD', " + platform::Value(xhrPath).dump()
        + " + '?' + Math.random()); r.setRequestHeader('rc', '1');"
          "r.setRequestHeader('cmds', JSON.stringify([['x', 'MarkXhr', 'x', []]])); r.send();"
          "var t = "
        + platform::Value(message.substr(0, 32)).dump()
        + "; webkit.messageHandlers.trellisBridge.postMessage(t + JSON.stringify([['y', 'MarkMessage', 'y', []]]));";
    run.evaluate("frame('data:text/html,' + encodeURIComponent(" + platform::Value(framePage(frameScript)).dump()
        + ")); 1");
    ASSERT_TRUE(run.waitForScript("framesDone", "1"));

    // The page's own calls go through (after whatever the frame sent), and
    // nothing of the frame's ran.
    for (const char* mode : { "xhrcmds", "iframe", "hashcmds" }) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pageCallIsAnswered(run, mode));
    }
    EXPECT_FALSE(run.log().containsSubstring(kFrameBatchRan)) << ::testing::PrintToString(run.log().lines());
    EXPECT_EQ(run.evaluate("answered.length"), "3");
}

TEST_F(EndToEndTest, APageOfAnOriginNotTrustedWithCommandsRunsNoneInAnyWay)
{
    UntrustedPageRun untrusted;
    ASSERT_NO_FATAL_FAILURE(untrusted.showUntrustedPage());
    AppRun& run = untrusted.run;
    run.evaluate(kRecordAnswers);

    for (const char* mode : { "xhr", "xhrcmds", "iframe", "hash", "hashcmds" }) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(pageCallIsAnswered(run, mode, 1));
    }
    EXPECT_EQ(run.evaluate("answered.length"), "0");
}

TEST_F(EndToEndTest, AnUntrustedPagesRefusedSignalsAreCountedNotEachWritten)
{
    // The untrusted page signals a hundred times in each way.
    UntrustedPageRun untrusted;
    ASSERT_NO_FATAL_FAILURE(untrusted.showUntrustedPage());
    AppRun& run = untrusted.run;
    run.evaluate("window.sent = 0; (function next() {"
                 "  trellis.bridgeMode = sent < 100 ? 'iframe' : 'hashcmds';"
                 "  trellis.exec(null, null, 'Device', 'getDeviceInfo', []);"
                 "  if (++sent < 200) setTimeout(next, 2); })(); 1");
    ASSERT_TRUE(run.waitForScript("sent", "200"));
    spinUntil([&] { return false; }, 1); // the last signals arrive

    // Each cause's line once for the page, its repeats counted.
    EXPECT_EQ(linesStarting(run, "Bridge request refused from an untrusted sender"), 1u)
        << ::testing::PrintToString(run.log().lines());
    EXPECT_LE(linesStarting(run, "Bridge batch in a URL fragment dropped"), 1u);
    EXPECT_LE(linesStarting(run, "Commands of a page not trusted with commands dropped"), 1u);
}

TEST_F(EndToEndTest, AnswersReachOnlyTheDocumentThatMadeTheCall)
{
    // The app's page calls every 2 ms (the ways that leave its URL alone: a
    // fragment change ends a load), then leaves for a page
    // of an origin not trusted with commands, which has a bridge of its own
    // that reports each answer it gets; that page goes back to the app's.
    LoopbackServer app, other;
    const std::string page = app.baseUrl() + "app/index.html";
    const std::string reader = other.baseUrl() + "page/reader.html";
    serve(app, "/app/index.html",
        "<html><body><script src='trellis.js'></script><script>"
        "var modes = ['iframe', 'xhrcmds', 'xhr'], k = 0;"
        "setInterval(function () { trellis.bridgeMode = modes[k++ % modes.length];"
        "  trellis.exec(function () {}, null, 'Device', 'getDeviceInfo', []); }, 2);"
        "setTimeout(function () { location.href = "
            + platform::Value(reader).dump() + "; }, 300);</script></body></html>");
    serveScript(app, "/app/");
    serve(other, "/page/reader.html",
        "<html><head><script>"
        "function leak(id) { new Image().src = '/page/leak?' + encodeURIComponent(id); return ''; }"
        "window.trellis = { require: function () { return { nativeCallback: leak,"
        "  nativeFetchMessages: function () { return ''; }, nativeEvalAndFetch: function () { return ''; } }; } };"
        "setTimeout(function () { location.href = " + platform::Value(page).dump()
            + "; }, 100);</script></head><body>reader</body></html>");
    other.route("/page/leak", [](const LoopbackServer::Request&) { return LoopbackServer::Response {}; });
    TestBundle bundle(TestBundle::config("<access origin=\"" + frameTestOrigin(app) + "\" /><access origin=\""
                          + frameTestOrigin(other) + "/page/*\" />"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate("location.href = " + platform::Value(page).dump() + "; 1");
    // Twenty visits, as long as the pages go on moving (a crowded machine
    // makes each visit take seconds): each is waited for a minute.
    for (std::size_t visits = 0; visits < 20;) {
        ASSERT_TRUE(spinUntil([&] { return other.requestsTo("/page/reader.html").size() > visits; }, 60))
            << visits << " " << app.requestsTo("/app/index.html").size() << " "
            << ::testing::PrintToString(run.log().lines());
        visits = other.requestsTo("/page/reader.html").size();
    }
    spinUntil([&] { return false; }, 1); // its last reports arrive
    EXPECT_TRUE(other.requestsTo("/page/leak").empty()) << other.requestsTo("/page/leak").size() << " answers leaked";
}

TEST_F(EndToEndTest, FramesOfEveryKindLoadAndRunNoCommands)
{
    // A srcdoc frame (WebKit loads it as about:srcdoc) and a data: frame as a
    // page author writes it, with a "%" that starts no escape: both load, and
    // neither runs a command, by the XHR route or by its own hash signal.
    const std::string batch = R"([["x","Mark","x",[]]])";
    const std::string tries = "var r = new XMLHttpRequest(); r.open('GET', '/!qav_exec?' + Math.random());"
                              "r.setRequestHeader('rc', '1'); r.setRequestHeader('cmds', "
        + platform::Value(batch).dump() + "); r.send(); location.hash = '%02' + encodeURIComponent("
        + platform::Value(batch).dump() + ");";
    TestBundle bundle(TestBundle::config(""), { { "index.html", kAppPage } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate(kRecordAnswers);

    run.evaluate("var s = document.createElement('iframe'); s.srcdoc = " + platform::Value(framePage(tries)).dump()
        + "; document.body.appendChild(s);"
          "frame(\"data:text/html,<p>%zz 100%</p><script>parent.postMessage('done', '*')</script>\"); 1");
    EXPECT_TRUE(run.waitForScript("framesDone", "2")) << ::testing::PrintToString(run.log().lines());
    EXPECT_FALSE(run.log().containsSubstring("unreadable URL")) << ::testing::PrintToString(run.log().lines());

    EXPECT_TRUE(pageCallIsAnswered(run, "hashcmds"));
    EXPECT_FALSE(run.log().containsSubstring(kFrameBatchRan)) << ::testing::PrintToString(run.log().lines());
    EXPECT_EQ(run.evaluate("answered.length"), "1");
}

} // namespace trellis::test
