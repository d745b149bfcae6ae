// SPDX-License-Identifier: MIT
#include "TRLCommandQueue.h"

#include "TRLCommandDelegateImpl.h"
#include "support/BridgeHost.h"
#include "support/EchoPlugin.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>
#include <thread>

using namespace trellis;
using trellis::test::BridgeHost;
using trellis::test::EchoPlugin;

namespace {

class CommandQueueTest : public ::testing::Test {
protected:
    CommandQueueTest() { bridge.runtime.pluginClasses().add<EchoPlugin>("EchoPlugin"); }

    EchoPlugin& echo() { return static_cast<EchoPlugin&>(*bridge.host->getCommandInstance("Echo")); }
    TRLCommandQueue& queue() { return *bridge.host->commandQueue(); }
    platform::CapturingLog& log() { return bridge.test.log; }

    // A batch of "record" entries with the given texts.
    static std::string recordBatch(std::initializer_list<std::string> texts)
    {
        Value batch = Value::array();
        for (const auto& text : texts)
            batch.push_back(Value::array({ nullptr, "Echo", "record", Value::array({ text }) }));
        return batch.dump();
    }

    BridgeHost bridge { { { "Echo", "EchoPlugin" } } };
};

TEST_F(CommandQueueTest, ANumberedBatchRunsOnceForItsDocument)
{
    // A page sends a batch again when its request failed in the page; it
    // may have arrived the first time.
    struct Step {
        std::uint64_t document;
        std::int64_t number;
        const char* text;
    };
    const Step steps[] = {
        { 7, 1, "a" },
        { 7, 1, "a again" },
        { 7, 2, "b" },
        { 7, 2, "b again" },
        { 7, 1, "a late" },
        { 8, 1, "next page's a" },
        { 8, 2, "next page's b" },
    };
    for (const auto& step : steps) {
        queue().enqueueNumberedBatch(recordBatch({ step.text }), step.document, step.number);
        queue().executePending();
    }
    EXPECT_EQ(echo().records, (std::vector<std::string> { "a", "b", "next page's a", "next page's b" }));
}

TEST_F(CommandQueueTest, RequestCounterGate)
{
    struct Step {
        std::int64_t poke;
        bool reset;
        bool accepted;
    };
    const Step steps[] = {
        { 0, false, false },
        { -1, false, false },
        { 2, false, false },
        { 1, false, true },
        { 1, false, false },
        { 3, false, true },
        { 2, false, false },
        { 5, true, false },
        { 1, false, true },
        { 0, false, false },
    };
    for (const auto& step : steps) {
        if (step.reset)
            queue().resetRequestId();
        const auto fetches = bridge.page.fetchCount();
        queue().processXhrExecBridgePoke(step.poke);
        EXPECT_EQ(bridge.page.fetchCount() - fetches, step.accepted ? 1u : 0u) << "poke " << step.poke;
    }
    EXPECT_EQ(queue().lastRequestId(), 1);
}

TEST_F(CommandQueueTest, CountsUtf16Units)
{
    EXPECT_EQ(TRLUtf16Length("abc"), 3u);
    EXPECT_EQ(TRLUtf16Length("\xC3\xA9"), 1u); // U+00E9
    EXPECT_EQ(TRLUtf16Length("\xE2\x82\xAC"), 1u); // U+20AC
    EXPECT_EQ(TRLUtf16Length("\xF0\x9F\x98\x80"), 2u); // U+1F600, a surrogate pair
}

// A batch of exactly `units` UTF-16 units whose padding holds characters outside the BMP.
std::string batchOfUnits(std::size_t units)
{
    const std::string head = R"([[null,"Echo","record",[")";
    const std::string tail = R"("]]])";
    std::string pad;
    std::size_t padUnits = units - head.size() - tail.size();
    for (; padUnits >= 2; padUnits -= 2)
        pad += "\xF0\x9F\x98\x80";
    if (padUnits)
        pad += "x";
    auto text = head + pad + tail;
    EXPECT_EQ(TRLUtf16Length(text), units);
    return text;
}

TEST_F(CommandQueueTest, ParsesFrom4096UnitsInTheBackground)
{
    echo();
    // 4095 units (far more bytes): parsed at once.
    auto small = batchOfUnits(4095);
    ASSERT_GT(small.size(), 4096u);
    queue().enqueueCommandBatch(small);
    EXPECT_EQ(bridge.test.backgroundQueue.pendingCount(), 0u);
    queue().executePending();
    EXPECT_EQ(echo().records.size(), 1u);

    queue().enqueueCommandBatch(batchOfUnits(4096));
    EXPECT_EQ(bridge.test.backgroundQueue.pendingCount(), 1u);
    queue().executePending();
    EXPECT_EQ(echo().records.size(), 1u);
    bridge.test.settle();
    EXPECT_EQ(echo().records.size(), 2u);
}

TEST_F(CommandQueueTest, LargeBatchKeepsItsPlaceWhileParsing)
{
    std::string large
        = R"([[null,"Echo","record",["large"]],[null,"Echo","record",[")" + std::string(5000, 'x') + R"("]]])";
    queue().enqueueCommandBatch(large);
    queue().enqueueCommandBatch(recordBatch({ "small" }));
    queue().executePending();
    EXPECT_TRUE(echo().records.empty());
    EXPECT_FALSE(queue().currentlyExecuting());

    bridge.test.drainBackground();
    bridge.test.runUntilIdle();
    ASSERT_EQ(echo().records.size(), 3u);
    EXPECT_EQ(echo().records[0], "large");
    EXPECT_EQ(echo().records[2], "small");
    EXPECT_EQ(queue().pendingBatchCount(), 0u);
}

TEST_F(CommandQueueTest, BatchesThatRunNothingDoNotBlock)
{
    const std::string large(5000, '['); // unparsable, parsed in the background
    for (const std::string& text : { std::string("[]"), std::string("{}"), std::string("not json"), large })
        queue().enqueueCommandBatch(text);
    queue().enqueueCommandBatch(recordBatch({ "after" }));
    bridge.test.settle();
    EXPECT_EQ(echo().records, std::vector<std::string> { "after" });
    EXPECT_EQ(queue().pendingBatchCount(), 0u);
    EXPECT_EQ(log().count("ERROR: Classname and/or methodName not found for command."), 0u);
    EXPECT_TRUE(log().containsSubstring("NSString JSONObject error: "));
}

TEST_F(CommandQueueTest, MalformedEntriesAreSkipped)
{
    queue().enqueueCommandBatch(R"([
        [null,"Echo","record",["a"],"extra"],
        [null,"Echo","record"],
        [1,"Echo","record",[]],
        [null,"Echo","record",{}],
        [null,null,"record",[]],
        [null,"Echo",7,[]],
        "entry",
        [null,"Echo","record",["b"]]])");
    queue().executePending();
    EXPECT_EQ(echo().records, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(log().count("ERROR: Classname and/or methodName not found for command."), 2u);
}

TEST_F(CommandQueueTest, YieldsAfterTheSliceWhenWorkIsLeft)
{
    echo();
    // 5 ms each: after the second entry 10 ms have passed, more than 8.
    queue().enqueueCommandBatch(R"([[null,"Echo","slow",[5]],[null,"Echo","slow",[5]],[null,"Echo","slow",[5]]])");
    queue().executePending();
    EXPECT_EQ(echo().records.size(), 2u);
    EXPECT_FALSE(queue().currentlyExecuting());
    EXPECT_EQ(bridge.test.mainLoop.pendingCount(), 1u);
    bridge.test.runUntilIdle();
    EXPECT_EQ(echo().records.size(), 3u);

    // Past the slice on the last entry of the only batch: ends without a new run.
    queue().enqueueCommandBatch(R"([[null,"Echo","slow",[20]]])");
    queue().executePending();
    EXPECT_EQ(bridge.test.mainLoop.pendingCount(), 0u);
    EXPECT_EQ(queue().pendingBatchCount(), 0u);
}

TEST_F(CommandQueueTest, WarnsAboutActionsOverTenMilliseconds)
{
    queue().enqueueCommandBatch(R"([[null,"Echo","slow",[10]]])");
    queue().executePending();
    EXPECT_FALSE(log().containsSubstring("THREAD WARNING"));
    queue().enqueueCommandBatch(R"([[null,"Echo","slow",[11]]])");
    queue().executePending();
    EXPECT_TRUE(log().contains("THREAD WARNING: ['Echo'] took '11.000000' ms. Plugin should use a background thread."));
}

TEST_F(CommandQueueTest, TheAnswerDeliveredInsideAnActionIsNotTimedWithIt)
{
    // The page takes 50 ms over the answer (its callback, or whatever the
    // main loop runs meanwhile): the action itself answered at once.
    bridge.page.onCallback = [&](const auto&) { bridge.test.clock.advance(0.05); };
    queue().enqueueCommandBatch(R"([["c1","Echo","echo",["x"]]])");
    queue().executePending();
    ASSERT_EQ(bridge.page.callbacks().size(), 1u);
    EXPECT_FALSE(log().containsSubstring("THREAD WARNING"));

    // The action's own time still counts around the answer.
    queue().enqueueCommandBatch(R"([[null,"Echo","slow",[11]]])");
    queue().executePending();
    EXPECT_TRUE(log().contains("THREAD WARNING: ['Echo'] took '11.000000' ms. Plugin should use a background thread."));
}

TEST_F(CommandQueueTest, UnknownPluginsAndActions)
{
    bridge.host->pluginsMap()["ghost"] = "GhostPlugin";
    queue().enqueueCommandBatch(R"([[null,"Nobody","echo",[]],[null,"Ghost","echo",[]],[null,"Ghost","echo",[]],
        [null,"Echo","Echo",[]],[null,"Echo","record",["ran"]]])");
    queue().executePending();
    EXPECT_TRUE(log().contains(
        "ERROR: Plugin 'Nobody' not found, or is not a TRLPlugin. Check your plugin mapping in config.xml."));
    EXPECT_EQ(log().count("TRLPlugin class GhostPlugin (pluginName: Ghost) does not exist."), 2u);
    EXPECT_TRUE(log().contains("ERROR: Method 'Echo:' not defined in Plugin 'Echo'"));
    EXPECT_EQ(echo().records, std::vector<std::string> { "ran" });
}

TEST_F(CommandQueueTest, AFailingActionDoesNotStopTheQueue)
{
    bridge.page.exec("Echo", "fail");
    bridge.page.exec("Echo", "echo", Value::array({ "next" }));
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest()));
    EXPECT_TRUE(log().contains("ERROR: Plugin 'Echo' failed in 'fail:': boom"));
    EXPECT_FALSE(queue().currentlyExecuting());
    ASSERT_EQ(bridge.page.callbacks().size(), 1u);
    EXPECT_EQ(bridge.page.callbacks()[0].message, "next");
}

TEST_F(CommandQueueTest, RepliesChainWithinOneRun)
{
    // The page answers the first callback with its next command.
    bridge.page.onCallback = [&](const auto& callback) {
        if (callback.message == "first")
            bridge.page.exec("Echo", "echo", Value::array({ "second" }));
    };
    bridge.page.exec("Echo", "echo", Value::array({ "first" }));
    bridge.page.exec("Echo", "record", Value::array({ "same batch" }));
    queue().fetchCommandsFromJs();
    queue().executePending();
    ASSERT_EQ(bridge.page.callbacks().size(), 2u);
    EXPECT_EQ(bridge.page.callbacks()[1].message, "second");
    EXPECT_EQ(echo().records, std::vector<std::string> { "same batch" });
    EXPECT_EQ(bridge.test.mainLoop.pendingCount(), 0u);
}

TEST_F(CommandQueueTest, EntryWaysAndSchemeCase)
{
    bridge.page.exec("Echo", "echo", Value::array({ 1 }));
    EXPECT_FALSE(bridge.host->handleBridgeNavigation(platform::UrlRequest(*platform::Url::parse("QAV://ready"))));
    EXPECT_FALSE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeRequest("%03")));
    EXPECT_EQ(bridge.page.fetchCount(), 0u);

    // Hash bridge: the reply waits for a later turn of the main loop.
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeRequest("%01")));
    EXPECT_EQ(bridge.page.fetchCount(), 1u);
    EXPECT_TRUE(bridge.page.callbacks().empty());
    EXPECT_FALSE(bridge.host->commandDelegateImpl()->delayResponses());
    bridge.test.runUntilIdle();
    EXPECT_EQ(bridge.page.callbacks().size(), 1u);

    // "%02" with a batch: no fetch.
    bridge.page.exec("Echo", "echo", Value::array({ "hash \xE2\x82\xAC #%" }));
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeBatchRequest()));
    EXPECT_EQ(bridge.page.fetchCount(), 1u);
    bridge.test.runUntilIdle();
    ASSERT_EQ(bridge.page.callbacks().size(), 2u);
    EXPECT_EQ(bridge.page.callbacks()[1].message, "hash \xE2\x82\xAC #%");

    // A rest that does not unescape enqueues nothing.
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeRequest("%02%E2%82")));
    EXPECT_EQ(queue().pendingBatchCount(), 0u);
}

TEST_F(CommandQueueTest, NavigationWayRunsTheBatchItsSignalCarries)
{
    // An engine that took the page's batch with the signal hands it as the
    // body: it runs without a fetch, and its answers go at once.
    bridge.page.exec("Echo", "echo", Value::array({ "carried" }));
    auto carried = bridge.page.navigationBridgeRequest();
    carried.body = bridge.page.takePendingBatch();
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(carried));
    EXPECT_EQ(bridge.page.fetchCount(), 0u);
    ASSERT_EQ(bridge.page.callbacks().size(), 1u);
    EXPECT_EQ(bridge.page.callbacks()[0].message, "carried");

    // A batch needs a sender trusted with commands: a frame of unknown
    // origin may only poke (which fetches the main frame's own commands).
    struct Case {
        const char* what;
        std::optional<std::string> origin;
        bool mainFrame;
    };
    const Case untrusted[] = { { "unknown origin", std::nullopt, false }, { "opaque origin", "null", true } };
    for (const auto& c : untrusted) {
        log().clear();
        auto forged = bridge.page.navigationBridgeRequest();
        forged.sender->origin = c.origin;
        forged.sender->mainFrame = c.mainFrame;
        forged.body = R"([["Forged1","Echo","record",["forged"]]])";
        EXPECT_TRUE(bridge.host->handleBridgeNavigation(forged)) << c.what;
        EXPECT_TRUE(log().containsSubstring("Bridge request refused from an untrusted sender")) << c.what;
        EXPECT_EQ(queue().pendingBatchCount(), 0u) << c.what;
    }
    bridge.test.runUntilIdle();
    EXPECT_TRUE(echo().records.empty());
}

TEST_F(CommandQueueTest, AFragmentsBatchFromASenderNotKnownToBeTrustedIsDroppedForAFetch)
{
    // What an engine that names no initiator reports for a fragment change
    // (a frame of another origin may set top.location): the batch in the URL
    // does not run; the page's own queue is fetched and runs.
    bridge.page.exec("Echo", "record", Value::array({ "queued" }));
    auto signal = bridge.page.hashBridgeRequest(
        "%02" + platform::percentEscapeQueryComponent(R"([["Forged1","Echo","record",["forged"]]])"));
    signal.sender->origin = std::nullopt;
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(signal));
    EXPECT_EQ(bridge.page.fetchCount(), 1u);
    bridge.test.runUntilIdle();
    EXPECT_EQ(echo().records, std::vector<std::string> { "queued" });
    EXPECT_TRUE(log().containsSubstring("Bridge batch in a URL fragment dropped"));
}

TEST_F(CommandQueueTest, APageNotTrustedWithCommandsRunsNoneItHandsBack)
{
    // The page shown is of an origin the access list does not trust: what it
    // hands back to a poke's fetch, or with an answer, runs nothing.
    bridge.webView->setCurrentUrl(*platform::Url::parse("https://elsewhere.example/page.html"));
    bridge.page.exec("Echo", "record", Value::array({ "poked" }));
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.navigationBridgeRequest()));
    bridge.page.exec("Echo", "record", Value::array({ "answered" }));
    bridge.host->commandDelegate()->evalJs("1");
    bridge.test.runUntilIdle();
    EXPECT_TRUE(echo().records.empty());
    EXPECT_EQ(queue().pendingBatchCount(), 0u);
    // One line for the page; its repeat is counted.
    EXPECT_EQ(log().count("Commands of a page not trusted with commands dropped (origin 'https://elsewhere.example')"), 1u);
}

TEST_F(CommandQueueTest, XhrWayPostsToTheMainLoop)
{
    bridge.page.exec("Echo", "echo", Value::array({ "poke" }));
    auto weakQueue = std::weak_ptr<TRLCommandQueue>(bridge.host->commandQueue());
    std::thread([&] {
        weakQueue.lock()->postEnqueueAndExecute(recordBatch({ "cmds" }));
        weakQueue.lock()->postXhrExecBridgePoke(1);
    }).join();
    EXPECT_TRUE(echo().records.empty());
    bridge.test.runUntilIdle();
    EXPECT_EQ(echo().records, std::vector<std::string> { "cmds" });
    EXPECT_EQ(bridge.page.callbacks().size(), 1u);
}

TEST_F(CommandQueueTest, BackgroundParseDoesNothingOnceTheQueueIsGone)
{
    queue().enqueueCommandBatch(R"([[null,"Echo","record",[")" + std::string(5000, 'x') + R"("]]])");
    bridge.host.reset();
    bridge.test.settle();
    EXPECT_EQ(bridge.test.mainLoop.pendingCount(), 0u);
}

} // namespace
