// SPDX-License-Identifier: MIT
// The bridge and the page it serves in WebKitGTK: answers reach only the page
// that asked, and the hash way leaves the page's URL as it was.
#include "AppRun.h"
#include "MainViewController.h"
#include "TRLCommandDelegate.h"
#include "TRLPluginResult.h"
#include "support/EchoPlugin.h"

#include <string>

namespace trellis::test {

namespace {

// Records the callback ids the native side answers in the page.
constexpr const char* kRecordAnswers = "window.answered = [];"
                                       "var m = trellis.require('trellis/exec'), callback = m.nativeCallback;"
                                       "m.nativeCallback = function (id) { answered.push(id);"
                                       "  return callback.apply(this, arguments); }; 1";

constexpr const char* kPage = "<html><body><script src='trellis.js'></script></body></html>";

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

} // namespace

TEST_F(EndToEndTest, AnswersToAPageThatIsGoneAreDropped)
{
    TestBundle bundle(echoConfig(), { { "index.html", kPage }, { "next.html", kPage } });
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
    TestBundle bundle(echoConfig(), { { "index.html", kPage } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string href = run.evaluate("location.href");
    ASSERT_EQ(href.find('#'), std::string::npos);

    // Through the page script, both hash ways, each twice in a row.
    int round = 0;
    for (const char* mode : { "hashcmds", "hashcmds", "hash", "hash" }) {
        SCOPED_TRACE(std::string(mode) + " round " + std::to_string(++round));
        run.evaluate(std::string("window.got = null; trellis.bridgeMode = '") + mode
            + "'; trellis.exec(null, null, 'Echo', 'record', ['" + std::to_string(round)
            + "']); trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['ok']); 1");
        ASSERT_TRUE(run.waitForScript("window.got", "ok"));
        EXPECT_EQ(run.evaluate("location.href"), href);
    }

    // A page that sets the bridge's fragment itself.
    run.evaluate("window.got = null;"
                 "trellis.exec(function (m) { window.got = m; }, null, 'Echo', 'echo', ['raw']);"
                 "var batch = trellis.require('trellis/exec').nativeFetchMessages();"
                 "location.hash = '%02' + encodeURIComponent(batch); 1");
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

} // namespace trellis::test
