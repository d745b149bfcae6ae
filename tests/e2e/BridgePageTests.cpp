// SPDX-License-Identifier: MIT
// The bridge and the page it serves in WebKitGTK: answers reach only the page
// that asked, and the hash way leaves the page's URL as it was.
#include "AppRun.h"
#include "MainViewController.h"
#include "TRLCommandDelegate.h"
#include "TRLPluginResult.h"
#include "support/EchoPlugin.h"
#include "support/loopback/LoopbackServer.h"

#include <algorithm>
#include <string>

namespace trellis::test {

namespace {

constexpr const char* kBridgePage = "<html><body><script src='trellis.js'></script></body></html>";

std::string echoConfig()
{
    return TestBundle::config("<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>");
}

std::shared_ptr<EchoPlugin> echoPlugin(AppRun& run)
{
    return std::dynamic_pointer_cast<EchoPlugin>(run.app().viewController()->getCommandInstance("Echo"));
}

void answerKept(EchoPlugin& plugin)
{
    auto delegate = plugin.commandDelegate();
    ASSERT_TRUE(delegate);
    for (const auto& command : std::exchange(plugin.kept, {}))
        delegate->sendPluginResult(
            TRLPluginResult::messageAsString(TRLPluginResultStatusOK, "late"), command.callbackId());
}

// A page author's own bridge script: it sets location.hash and leaves the
// URL for the engine to mind.
constexpr const char* kHashAlonePage = R"(<html><body><script>
    var queue = [], callbacks = {}, next = 1;
    function take() { var text = queue.length ? JSON.stringify(queue) : ''; queue = []; return text; }
    var module = {
        nativeFetchMessages: take,
        nativeCallback: function (id, status, message) {
            var done = callbacks[id]; delete callbacks[id]; if (done) done(message); return take(); },
        nativeEvalAndFetch: function (f) { f(); return take(); }
    };
    window.trellis = { require: function () { return module; }, fireDocumentEvent: function () {} };
    function exec(done, service, action, args) {
        var id = 'Page' + next++; callbacks[id] = done; queue.push([id, service, action, args]);
        location.hash = '%01';
    }
    window.answers = 0;
    function call(left) {
        exec(function () { ++answers; if (left > 1) call(left - 1); }, 'Device', 'getDeviceInfo', []);
    }
    </script></body></html>)";

} // namespace

TEST_F(EndToEndTest, AnswersToAPageThatIsGoneAreDropped)
{
    TestBundle bundle(echoConfig(), { { "index.html", kBridgePage }, { "next.html", kBridgePage } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());

    auto plugin = echoPlugin(run);
    ASSERT_TRUE(plugin);

    // The first page sends calls answered later, and calls answered at once,
    // then leaves.
    run.evaluate("for (var i = 0; i < 5; ++i) {"
                 "  trellis.exec(null, null, 'Echo', 'later', []);"
                 "  trellis.exec(null, null, 'Device', 'getDeviceInfo', []);"
                 "} 1");
    ASSERT_TRUE(spinUntil([&] { return plugin->kept.size() == 5; }));
    run.evaluate("location.href = 'next.html'; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    ASSERT_TRUE(run.waitForScript("location.pathname.endsWith('next.html')"));
    run.evaluate(kRecordAnswers);
    ASSERT_EQ(plugin->kept.size(), 5u);
    answerKept(*plugin);

    // The next page's own call, answered later too, gets its answer; none of
    // the first page's answers came before it.
    run.evaluate("window.mine = trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'later', []); 1");
    ASSERT_TRUE(spinUntil([&] { return plugin->kept.size() == 1; }));
    answerKept(*plugin);
    ASSERT_TRUE(run.waitForScript("window.got", "late"));
    EXPECT_EQ(run.evaluate("JSON.stringify(answered)"), "[\"" + run.evaluate("window.mine") + "\"]");
    EXPECT_TRUE(run.log().containsSubstring("the page that sent the command is gone"));
}

TEST_F(EndToEndTest, TheHashWayLeavesThePageUrlAsItWas)
{
    TestBundle bundle(echoConfig(), { { "index.html", kBridgePage } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string href = run.evaluate("location.href");
    ASSERT_EQ(href.find('#'), std::string::npos);

    // Through the page script, both hash ways, each twice in a row. The
    // page's batch goes with its "%02" signal (behind its document's token),
    // so the native side fetches nothing for it.
    run.evaluate("window.fetches = 0; var exec = trellis.require('trellis/exec'), fetch = exec.nativeFetchMessages;"
                 "exec.nativeFetchMessages = function () { ++fetches; return fetch(); }; 1");
    int round = 0;
    for (const char* mode : { "hashcmds", "hashcmds", "hash", "hash" }) {
        SCOPED_TRACE(std::string(mode) + " round " + std::to_string(++round));
        run.evaluate(std::string("window.got = null; window.fetches = 0; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(null, null, 'Echo', 'record', ['" + std::to_string(round)
            + "']); trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['ok']); 1");
        ASSERT_TRUE(run.waitForScript("window.got", "ok"));
        EXPECT_EQ(run.evaluate("fetches"), std::string(mode) == "hashcmds" ? "0" : "1");
        EXPECT_EQ(run.evaluate("location.href"), href);
    }

    // A page that sets the bridge's fragment itself, with a batch: the
    // commands come from the page's queue, never from the fragment (any
    // document that may navigate the page can set it).
    run.evaluate("window.got = null;"
                 "trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['raw']);"
                 "location.hash = '%02' + encodeURIComponent(JSON.stringify([['Echo0', 'Echo', 'record', ['x']]])); 1");
    ASSERT_TRUE(run.waitForScript("window.got", "raw"));
    EXPECT_EQ(run.evaluate("location.href"), href);

    // A signal while the engine makes an allowed fragment change of the
    // page's own again (the page is busy when that change arrives): the
    // signal is still asked about and answered, and only the allowed
    // fragment reaches the URL.
    run.evaluate("window.got = null; location.hash = 'section'; setTimeout(function () {"
                 "for (var t = Date.now(); Date.now() - t < 300;) {}"
                 "trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['after']); }, 0); 1");
    ASSERT_TRUE(run.waitForScript("window.got", "after"));
    ASSERT_TRUE(run.waitForScript("location.hash", "#section"));
    run.evaluate("history.replaceState(null, '', " + platform::Value(href).dump() + "); 1");

    // A reload reloads: it runs no batch again.
    auto plugin = echoPlugin(run);
    ASSERT_TRUE(plugin);
    const auto records = plugin->records;
    EXPECT_EQ(records, (std::vector<std::string> { "1", "2", "3", "4" }));
    run.evaluate("location.reload(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    EXPECT_EQ(plugin->records, records);
}

TEST_F(EndToEndTest, APageThatSignalsByLocationHashAloneIsAnswered)
{
    const std::string page = kHashAlonePage;
    TestBundle bundle(TestBundle::config(""), { { "index.html", page } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string href = run.evaluate("location.href");

    // Ten calls one after the other, each sent from the last one's answer.
    run.evaluate("call(10); 1");
    ASSERT_TRUE(run.waitForScript("answers", "10")) << run.evaluate("answers");
    EXPECT_EQ(run.evaluate("location.href"), href);

    // A page whose URL ends in a signal reloads when asked to.
    run.evaluate("history.replaceState(null, '', location.pathname + '#%02' + "
                 "encodeURIComponent(JSON.stringify([['Page0', 'Device', 'getDeviceInfo', []]]))); "
                 "location.reload(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
}

TEST_F(EndToEndTest, EverySignalAPageMakesByLocationHashFromItsTimersIsAnswered)
{
    // The page's own work runs from a timer the page set as it loaded. No
    // script of the test's may be on the stack: WebKit takes a script the
    // application evaluates (and the timers it sets) as the user's, and for
    // the user's fragment changes it waits for the answer, which refuses
    // the signal. For the page's own it changes the location at once and
    // asks afterwards.
    const std::string page = std::string(kHashAlonePage) + R"(<script>
        window.todo = [];
        setInterval(function () { while (todo.length) todo.shift()(); }, 10);
        </script>)";
    LoopbackServer server;
    server.route("/app/index.html", [page](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = page;
        return response;
    });
    const std::string href = server.baseUrl() + "app/index.html";
    const std::string origin = server.baseUrl().substr(0, server.baseUrl().size() - 1);
    TestBundle bundle(TestBundle::config("<access origin=\"" + origin + "\" />"
                                         "<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate("location.href = " + platform::Value(href).dump() + "; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    ASSERT_TRUE(run.waitForScript("typeof todo", "object"));

    // Ten calls from the page's timers, each with a signal of its own, some
    // close enough together that the engine has not answered the last.
    run.evaluate("todo.push(function () {"
                 "  for (var i = 0; i < 10; ++i) setTimeout(function () { call(1); }, i * (i % 3) * 20); }); 1");
    EXPECT_TRUE(run.waitForScript("answers", "10")) << run.evaluate("answers");
    EXPECT_TRUE(run.waitForScript("location.href", href));

    // A signal carrying a batch, and a reload in the same task, before the
    // native side has seen the signal: the page reloads (its load is told),
    // without the signal in its URL, the batch never runs, and the reloaded
    // page's calls are answered.
    run.evaluate("todo.push(function () { location.hash = '%02' + "
                 "encodeURIComponent(JSON.stringify([['Page100', 'Echo', 'record', ['batch']]])); location.reload(); }); 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 3; }));
    EXPECT_EQ(run.evaluate("location.href"), href);
    ASSERT_TRUE(run.waitForScript("typeof todo", "object"));
    run.evaluate("todo.push(function () { for (var i = 0; i < 5; ++i) setTimeout(function () { call(1); }, i * 20); }); 1");
    EXPECT_TRUE(run.waitForScript("answers", "5")) << run.evaluate("answers");
    EXPECT_TRUE(run.waitForScript("location.href", href));
    auto plugin = echoPlugin(run);
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->records.empty());
}

TEST_F(EndToEndTest, TheHashWayAnswersACallEvery50MsAndAddsNoHistoryEntry)
{
    // The page's own timer, set as it loads (a timer a script of the
    // application's set would be taken as the user's), makes a call every
    // 50 ms for 12 s in the hash way: more signals than the engine allows
    // history rewrites (100 per 10 s), each the same as the last.
    const std::string page = R"(<html><body><script src='trellis.js'></script><script>
        window.made = 0; window.answered = 0; window.go = false; window.entries = history.length;
        setInterval(function () {
            if (!go || made >= 240) return;
            trellis.bridgeMode = 'hash';
            ++made;
            trellis.exec(function () { ++answered; }, null, 'Device', 'getDeviceInfo', []);
        }, 50);
        </script></body></html>)";
    TestBundle bundle(TestBundle::config(""), { { "index.html", page } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string href = run.evaluate("location.href");

    run.evaluate("go = true; 1");
    ASSERT_TRUE(run.waitForScript("made", "240"));
    EXPECT_TRUE(run.waitForScript("answered", "240")) << run.evaluate("answered");
    EXPECT_EQ(run.evaluate("history.length === entries"), "true") << run.evaluate("history.length");
    EXPECT_EQ(run.evaluate("history.length"), "1");

    // A reload keeps no bridge fragment.
    run.evaluate("location.reload(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; }));
    EXPECT_EQ(run.evaluate("location.href"), href);
}

TEST_F(EndToEndTest, ThePagesOwnFragmentChangesAreABrowsers)
{
    // What a hash router does: follow a link, read the new route at once.
    const std::string page = R"(<html><body><script src='trellis.js'></script>
        <a id='x' href='#/x'>x</a><a id='y' href='#/y'>y</a><script>
        window.routes = [];
        // Each change's own route: the event comes a task later, maybe after the next click.
        window.addEventListener('hashchange', function (e) { routes.push(new URL(e.newURL).hash); });
        function follow(id) { document.getElementById(id).click(); return location.hash; }
        </script></body></html>)";
    TestBundle bundle(TestBundle::config(""), { { "index.html", page } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string length = run.evaluate("history.length");

    EXPECT_EQ(run.evaluate("follow('x')"), "#/x");
    EXPECT_EQ(run.evaluate("follow('y')"), "#/y");
    EXPECT_EQ(run.evaluate("history.length"), std::to_string(std::stoi(length) + 2));
    run.evaluate("history.back(); 1");
    ASSERT_TRUE(run.waitForScript("routes.length", "3"));
    EXPECT_EQ(run.evaluate("JSON.stringify(routes)"), R"(["#/x","#/y","#/x"])");
    EXPECT_EQ(run.evaluate("location.hash"), "#/x");

    // The bridge still answers beside the routes.
    run.evaluate("trellis.bridgeMode = 'hash'; trellis.exec(function () { window.got = 1; }, null, 'Device', "
                 "'getDeviceInfo', []); 1");
    ASSERT_TRUE(run.waitForScript("window.got", "1"));
    EXPECT_EQ(run.evaluate("location.hash"), "#/x");
    EXPECT_EQ(run.pageLoads(), 1);
}

TEST_F(EndToEndTest, NavigationsThatNeverCommitLeaveThePageItsBridge)
{
    // Links the page stays on: a phone number (the desktop gets it), a
    // top-level data: URL (WebKit interrupts it) and a server nobody answers.
    std::string down;
    {
        LoopbackServer closed; // its port is free again when it goes
        down = closed.baseUrl();
    }
    const std::string page = "<html><body><script src='trellis.js'></script>"
                             "<a id='tel' href='tel:555'>call</a>"
                             "<a id='data' href='data:text/html,hi'>data</a>"
                             "<a id='down' href='"
        + down + "'>down</a></body></html>";
    TestBundle bundle(TestBundle::config("<access origin=\"*\" />"), { { "index.html", page } });
    AppRun run(bundle.path());
    run.application().openableSchemes.insert("tel");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string href = run.evaluate("location.href");

    auto failures = [&] {
        const auto lines = run.log().lines();
        return std::count_if(lines.begin(), lines.end(),
            [](const std::string& line) { return line.starts_with("Failed to load webpage with error:"); });
    };
    int round = 0;
    auto callIsAnswered = [&] {
        ++round;
        run.evaluate("window.got = 0; trellis.exec(function () { window.got = " + std::to_string(round)
            + "; }, null, 'Device', 'getDeviceInfo', []); 1");
        return run.waitForScript("window.got", std::to_string(round));
    };
    ASSERT_TRUE(callIsAnswered());

    ASSERT_EQ(run.evaluate("document.getElementById('tel').click(); 1"), "1");
    ASSERT_TRUE(spinUntil([&] { return !run.application().openedUrls.empty(); }));
    EXPECT_EQ(run.application().openedUrls, std::vector<std::string> { "tel:555" });
    EXPECT_TRUE(callIsAnswered()) << "after the tel: link";

    for (const char* link : { "data", "down" }) {
        SCOPED_TRACE(link);
        const auto failed = failures();
        run.evaluate("document.getElementById('" + std::string(link) + "').click(); 1");
        ASSERT_TRUE(spinUntil([&] { return failures() > failed; }));
        EXPECT_EQ(run.evaluate("location.href"), href);
        EXPECT_TRUE(callIsAnswered());
    }
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_EQ(run.log().count("Resetting plugins due to page load."), 1u);
}

} // namespace trellis::test
