// SPDX-License-Identifier: MIT
#include "TRLCommandDelegateImpl.h"
#include "TRLCommandQueue.h"
#include "TRLSettings.h"
#include "support/BridgeHost.h"
#include "support/EchoPlugin.h"

#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::BridgeHost;
using trellis::test::EchoPlugin;

namespace {

// The bridge maps the service "Echo" to class EchoPlugin and allows one http origin. The
// constructor registers that class with the runtime, so `echo()` can downcast the instance it gets
// by name.
class CommandDelegateTest : public ::testing::Test {
protected:
    CommandDelegateTest() { bridge.runtime.pluginClasses().add<EchoPlugin>("EchoPlugin"); }

    TRLCommandDelegateImpl& delegate() { return *bridge.host->commandDelegateImpl(); }
    EchoPlugin& echo() { return static_cast<EchoPlugin&>(*bridge.host->getCommandInstance("Echo")); }

    // A member, so it is built before the constructor body registers the plugin class.
    BridgeHost bridge { { { "Echo", "EchoPlugin" } }, { "http://good.example.com" } };
};

TEST_F(CommandDelegateTest, CallbackIds)
{
    struct Case {
        std::optional<std::string> id;
        bool delivered;
        bool logged;
    };
    // Ids of up to 100 letters, digits, '.', '_' or '-' are delivered, and so is the empty id. At
    // 101 characters, or with a quote, space, slash or non-ASCII byte, the id is refused and
    // logged. "INVALID" is dropped without a log line, and a missing id is logged.
    const Case cases[] = {
        { std::string(100, 'a'), true, false },
        { std::string(101, 'a'), false, true },
        { "", true, false },
        { "Az09._-", true, false },
        { "a'b", false, true },
        { "a b", false, true },
        { "a/b", false, true },
        { "caf\xC3\xA9", false, true },
        { "INVALID", false, false },
        { std::nullopt, false, true },
    };
    for (const auto& c : cases) {
        // Reset per case, so the count and log check see only this case's call.
        bridge.test.log.clear();
        bridge.webView->clearRecords();
        delegate().sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), c.id);
        // A result sent outside a queue run is posted, so the loop must run before the scripts are
        // counted.
        bridge.test.runUntilIdle();
        EXPECT_EQ(bridge.callbackScripts().size(), c.delivered ? 1u : 0u) << c.id.value_or("(none)");
        EXPECT_EQ(bridge.test.log.contains("Invalid callback id received by sendPluginResult"), c.logged)
            << c.id.value_or("(none)");
    }
}

TEST_F(CommandDelegateTest, DeliveryScript)
{
    struct Case {
        TRLPluginResult result;
        bool keep;
        std::string script;
    };
    // The script passes the id, the status (1 for OK, 9 for Error here), the message as JSON (null
    // when absent) and the keep flag as 0 or 1. Inner double quotes are JSON-escaped; the single
    // quote stays as it is.
    const Case cases[] = {
        { TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), false,
            "trellis.require('trellis/exec').nativeCallback('cb1',1,null,0)" },
        { TRLPluginResult::messageAsDictionary(TRLPluginResultStatusError, Value { { "a", 1 }, { "b", "x" } }), true,
            R"(trellis.require('trellis/exec').nativeCallback('cb1',9,{"a":1,"b":"x"},1))" },
        { TRLPluginResult::messageAsString(TRLPluginResultStatusOK, "it's \"q\""), false,
            R"(trellis.require('trellis/exec').nativeCallback('cb1',1,"it's \"q\"",0))" },
    };
    // Taken by value because `setKeepCallbackAsBool` changes the result and the table is const.
    for (auto c : cases) {
        bridge.webView->clearRecords();
        c.result.setKeepCallbackAsBool(c.keep);
        delegate().sendPluginResult(c.result, std::string("cb1"));
        bridge.test.runUntilIdle();
        EXPECT_EQ(bridge.callbackScripts(), std::vector<std::string> { c.script });
    }
}

TEST_F(CommandDelegateTest, MessageWithoutJsonFormIsDeliveredAsNull)
{
    // A binary value has no JSON form, so the whole message goes as null and the serialisation
    // error is logged.
    auto result = TRLPluginResult::messageAsArray(TRLPluginResultStatusOK, Value::array({ Value::binary({ 1, 2 }) }));
    delegate().sendPluginResult(result, std::string("cb"));
    bridge.test.runUntilIdle();
    EXPECT_EQ(bridge.callbackScripts(),
        std::vector<std::string> { "trellis.require('trellis/exec').nativeCallback('cb',1,null,0)" });
    EXPECT_TRUE(bridge.test.log.containsSubstring("NSArray JSONString error: "));
}

TEST_F(CommandDelegateTest, ReplyTiming)
{
    // Inside an action run by the queue: at once (the navigation bridge).
    bridge.page.exec("Echo", "echo", Value::array({ "sync" }));
    // The navigation bridge runs the batch inside the queue, so "echo" answers before this call
    // returns.
    bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest());
    EXPECT_EQ(bridge.page.callbacks().size(), 1u);

    // Kept and answered while the queue is idle: later.
    bridge.page.exec("Echo", "later");
    // "later" keeps the command in `echo().kept` and answers nothing yet.
    bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest());
    ASSERT_EQ(echo().kept.size(), 1u);
    delegate().sendPluginResult(
        TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), echo().kept[0].callbackId());
    EXPECT_EQ(bridge.page.callbacks().size(), 1u);
    bridge.test.runUntilIdle();
    EXPECT_EQ(bridge.page.callbacks().size(), 2u);

    // From a background task: later, on the main loop; the page's next batch then runs.
    bridge.page.onCallback = [&](const auto& callback) {
        if (callback.message == "bg")
            bridge.page.exec("Echo", "record", Value::array({ "chained" }));
    };
    // Held weakly, so a task that outlives the host sends nothing.
    std::weak_ptr<TRLCommandDelegate> weakDelegate = bridge.host->commandDelegate();
    delegate().runInBackground([weakDelegate] {
        if (auto d = weakDelegate.lock())
            d->sendPluginResult(TRLPluginResult::messageAsString(TRLPluginResultStatusOK, "bg"), std::string("x"));
    });
    // The task's result is only posted; running the loop then delivers "bg", and the callback's
    // new "record" batch runs in the same pass.
    bridge.test.drainBackground();
    EXPECT_EQ(bridge.page.callbacks().size(), 2u);
    bridge.test.runUntilIdle();
    EXPECT_EQ(bridge.page.callbacks().size(), 3u);
    EXPECT_EQ(echo().records, std::vector<std::string> { "chained" });
}

TEST_F(CommandDelegateTest, AnswersReachOnlyThePageThatSentTheCommand)
{
    auto answer = [&](const TRLInvokedUrlCommand& command, bool keep) {
        auto result = TRLPluginResult::messageAsString(TRLPluginResultStatusOK, "late");
        result.setKeepCallbackAsBool(keep);
        delegate().sendPluginResult(result, command.callbackId());
        bridge.test.runUntilIdle();
    };
    // The first page: one command kept for repeated answers, one for a
    // single answer, and a batch whose request it made but which arrives
    // only once the next page is shown.
    bridge.page.exec("Echo", "later");
    bridge.page.exec("Echo", "later");
    bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest());
    ASSERT_EQ(echo().kept.size(), 2u);
    answer(echo().kept[0], true);
    EXPECT_EQ(bridge.callbackScripts().size(), 1u);
    bridge.page.exec("Echo", "later");
    // Taken on the first page but handed in only after the next page loads, so its command also
    // belongs to the page that is gone.
    auto lateBatch = bridge.page.hashBridgeBatchRequest();

    bridge.webView->loadRequest(platform::UrlRequest(*platform::Url::parse("file:///bundle/www/next.html")));
    bridge.test.runUntilIdle();
    bridge.webView->clearRecords();
    bridge.test.log.clear();
    bridge.host->handleBridgeNavigation(lateBatch);
    bridge.test.runUntilIdle();
    // All three kept commands come from the first page, so none of their answers reach next.html.
    ASSERT_EQ(echo().kept.size(), 3u);
    answer(echo().kept[0], true);
    answer(echo().kept[1], false);
    answer(echo().kept[2], false);
    EXPECT_TRUE(bridge.callbackScripts().empty());
    // One line for the page that is gone; its other answers are counted.
    EXPECT_EQ(bridge.test.log.lines(),
        std::vector<std::string> { "Dropped the result for callback id '" + *echo().kept[0].callbackId()
            + "': the page that sent the command is gone" });

    // The page shown now gets the answers to its own commands.
    echo().kept.clear();
    // A command sent from the page now shown is answered there.
    bridge.page.exec("Echo", "later");
    bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest());
    ASSERT_EQ(echo().kept.size(), 1u);
    answer(echo().kept[0], false);
    EXPECT_EQ(bridge.callbackScripts().size(), 1u);
}

TEST_F(CommandDelegateTest, PostedDeliveryDoesNothingOnceTheHostIsGone)
{
    // The delivery is posted; the host is reset before the loop runs it.
    delegate().sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), std::string("cb"));
    bridge.host.reset();
    bridge.test.runUntilIdle();
    EXPECT_TRUE(bridge.callbackScripts().empty());
}

TEST_F(CommandDelegateTest, EvalJs)
{
    // By default the script is posted and evaluated on a later turn of the loop.
    delegate().evalJs("fire('x')");
    EXPECT_TRUE(bridge.page.evaluatedBodies().empty());
    bridge.test.runUntilIdle();
    // With false it is evaluated at once, wrapped in nativeEvalAndFetch so the page's queued
    // commands come back with it.
    delegate().evalJs("now()", false);
    EXPECT_EQ(bridge.page.evaluatedBodies(), (std::vector<std::string> { "fire('x')", "now()" }));
    EXPECT_EQ(bridge.webView->evaluatedScripts().back(),
        "trellis.require('trellis/exec').nativeEvalAndFetch(function(){now()})");
}

TEST_F(CommandDelegateTest, PathForResourceStaysInTheWebFolder)
{
    bridge.test.writeBundleFile("www/a/b/page.html", "x");
    const auto www = bridge.test.bundle.path() / "www";
    // Resources resolve under the bundle's www folder, and a leading slash is ignored. A missing
    // file, or a path that climbs out with "..", gives nullopt.
    EXPECT_EQ(delegate().pathForResource("index.html"), www / "index.html");
    EXPECT_EQ(delegate().pathForResource("/index.html"), www / "index.html");
    EXPECT_EQ(delegate().pathForResource("a/b/page.html"), www / "a" / "b" / "page.html");
    EXPECT_EQ(delegate().pathForResource("missing.html"), std::nullopt);
    EXPECT_EQ(delegate().pathForResource("../config.xml"), std::nullopt);
}

TEST_F(CommandDelegateTest, UrlIsWhitelisted)
{
    auto url = [](const char* text) { return *platform::Url::parse(text); };
    // A non-http scheme passes, an http host must match the list, and asking logs no rejection.
    EXPECT_TRUE(delegate().URLIsWhitelisted(url("myapp://open")));
    EXPECT_TRUE(delegate().URLIsWhitelisted(url("http://good.example.com/x")));
    EXPECT_FALSE(delegate().URLIsWhitelisted(url("http://evil.example.com/x")));
    EXPECT_FALSE(bridge.test.log.containsSubstring("whitelist rejection"));
}

TEST_F(CommandDelegateTest, PassesHostQuestionsOn)
{
    // Setting keys and plugin names are matched without regard to case ("Fullscreen" vs
    // "fullscreen", "ECHO" vs "echo").
    bridge.host->setSetting("yes", "Fullscreen");
    EXPECT_EQ(delegate().settings()->settingForKey("fullscreen"), "yes");
    EXPECT_EQ(delegate().getCommandInstance("ECHO"), bridge.host->getCommandInstance("echo"));
    const auto userAgent = delegate().userAgent();
    // The base is the engine's default user agent.
    EXPECT_EQ(userAgent, fmt::format("{} ({})", bridge.test.webEngine.defaultUserAgent, bridge.host->controllerId()));
    EXPECT_GT(bridge.host->controllerId(), 0);
    // Once read, the user agent stays as it was; a new base does not change it.
    bridge.host->setBaseUserAgent("Other");
    EXPECT_EQ(delegate().userAgent(), userAgent);

    // A second controller gets its own id, and a base set before the first read does appear, as
    // "Base (id)".
    auto second = TRLViewController::create(bridge.runtime);
    second->setBaseUserAgent("Base");
    EXPECT_NE(second->controllerId(), bridge.host->controllerId());
    EXPECT_EQ(second->userAgent(), fmt::format("Base ({})", second->controllerId()));
}

} // namespace
