// SPDX-License-Identifier: MIT
// Calls run in the order the page made them, whichever ways carry them: each
// way reaches the native side by another road (a script message, a request
// of the bridge's scheme, a navigation question for the fragment).
#include "AppRun.h"
#include "MainViewController.h"
#include "TRLCommandDelegate.h"
#include "TRLPluginResult.h"
#include "TRLRuntime.h"
#include "support/EchoPlugin.h"
#include "support/loopback/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trellis::test {

namespace {

// The page's own timer starts a plan the test leaves in window.plan (a
// script of the application's, and the timers it sets, would be taken as
// the user's, whose fragment changes the engine handles otherwise). A plan
// makes `rounds` rounds; each round begins with a task that makes a slow
// call (Busy) in the way `blockMode`, then takes the ways of `modes` one per
// task, and in each task makes `perTask` calls with an argument of `pad`
// characters; `pause` ms pass between rounds. Every call but the slow one
// records its serial number natively.
constexpr const char* kOrderPage = R"(<html><body><script src='trellis.js'></script><script>
    window.plan = null; window.made = 0;
    function start(p) {
        var pad = 'x'.repeat(p.pad || 0), round = 0, step = -1;
        function task() {
            if (step < 0) {
                trellis.bridgeMode = p.blockMode;
                trellis.exec(null, null, 'Busy', 'block', [p.block]);
            } else {
                trellis.bridgeMode = p.modes[step];
                for (var k = 0; k < p.perTask; ++k)
                    trellis.exec(null, null, 'Echo', 'record', [String(made++), pad]);
            }
            if (++step === p.modes.length) {
                step = -1;
                if (++round === p.rounds)
                    return;
                setTimeout(task, p.pause);
            } else {
                setTimeout(task, 0);
            }
        }
        task();
    }
    setInterval(function () { if (plan) { var p = plan; plan = null; start(p); } }, 10);
    </script></body></html>)";

// Holds the main thread for its first argument in milliseconds, as a slow
// plugin action does, and answers on a later turn.
class BusyPlugin : public TRLPlugin {
public:
    using TRLPlugin::TRLPlugin;
    const TRLPluginActionTable& actions() const override
    {
        static const auto table = TRLPluginActionTable::of<BusyPlugin>({ { "block", &BusyPlugin::block } });
        return table;
    }
    void block(const TRLInvokedUrlCommand& command)
    {
        const auto milliseconds = command.argumentAtIndex(0, Value(0.0), TRLArgumentClass::Number).get<double>();
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
        runtime().platform().mainLoop.post([weakSelf = weak_from_this(), id = command.callbackId()] {
            auto self = weakSelf.lock();
            if (auto delegate = self ? self->commandDelegate() : nullptr)
                delegate->sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), id);
        });
    }
};

std::string orderConfig()
{
    return TestBundle::config("<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>"
                              "<feature name=\"Busy\"><param name=\"ios-package\" value=\"BusyPlugin\" /></feature>");
}

// The records that came after a higher serial number than their own, as
// "serial after highest" (empty when every call ran in the page's order).
std::vector<std::string> overtaken(const std::vector<std::string>& records)
{
    std::vector<std::string> late;
    int highest = -1;
    for (const auto& record : records) {
        const int serial = std::stoi(record);
        if (serial < highest)
            late.push_back(record + " after " + std::to_string(highest));
        highest = std::max(highest, serial);
    }
    return late;
}

} // namespace

TEST_F(EndToEndTest, CallsRunInThePagesOrderInAnyMixOfWays)
{
    TestBundle bundle(orderConfig(), { { "index.html", kOrderPage } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    run.runtime().pluginClasses().add<BusyPlugin>("BusyPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    auto plugin = std::dynamic_pointer_cast<EchoPlugin>(run.app().viewController()->getCommandInstance("Echo"));
    ASSERT_TRUE(plugin);

    // A slow action (30 ms) at the start of each round holds the main thread
    // while the page goes on: the signals, requests and answers of the calls
    // the page makes meanwhile all wait for the native side at once.
    struct Case {
        const char* modes;
        int ways;
        int rounds;
        int perTask;
        int pad;
        int pause; // ms between rounds
        const char* slowWay; // the way of the slow call
    };
    const Case cases[] {
        // A call with commands in a request, then one with commands in the
        // fragment in the next task.
        { "['xhrcmds', 'hashcmds']", 2, 30, 1, 0, 30, "xhrcmds" },
        { "['xhrcmds', 'hashcmds']", 2, 30, 1, 0, 30, "iframe" },
        // Every way in turn, one per task, without a pause; then in bursts
        // of ten, with batches too large for a request header.
        { "['xhr', 'xhrcmds', 'iframe', 'hash', 'hashcmds']", 5, 30, 1, 0, 0, "iframe" },
        { "['xhr', 'xhrcmds', 'iframe', 'hash', 'hashcmds']", 5, 30, 1, 0, 0, "xhrcmds" },
        { "['xhr', 'xhrcmds', 'iframe', 'hash', 'hashcmds']", 5, 10, 10, 400, 0, "iframe" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modes) + " x" + std::to_string(c.rounds) + ", " + std::to_string(c.perTask)
            + " per task, slow call in the way " + c.slowWay);
        plugin->records.clear();
        const std::size_t calls = static_cast<std::size_t>(c.rounds * c.perTask * c.ways);
        run.evaluate("window.made = 0; window.plan = { modes: " + std::string(c.modes) + ", rounds: "
            + std::to_string(c.rounds) + ", perTask: " + std::to_string(c.perTask) + ", pad: " + std::to_string(c.pad)
            + ", pause: " + std::to_string(c.pause) + ", block: 30, blockMode: '" + c.slowWay + "' }; 1");
        ASSERT_TRUE(spinUntil([&] { return plugin->records.size() >= calls; }, 60))
            << plugin->records.size() << " of " << calls << " calls ran";
        const auto late = overtaken(plugin->records);
        EXPECT_TRUE(late.empty()) << late.size() << " of " << calls << " calls ran late, first " << late.front()
                                  << (late.size() > 1 ? ", then " + late[1] : "");
    }
}

// The page's own timer makes `plan.calls` calls, `plan.perTask` in each of
// its tasks, in the way `plan.mode`, each recording its serial number
// natively (with `plan.pad` characters more).
constexpr const char* kSteadyPage = R"(<html><body><script src='trellis.js'></script><script>
    window.plan = null; window.made = 0;
    setInterval(function () {
        if (!plan || made >= plan.calls)
            return;
        trellis.bridgeMode = plan.mode;
        for (var k = 0; k < plan.perTask && made < plan.calls; ++k)
            trellis.exec(null, null, 'Echo', 'record', [String(made++), 'x'.repeat(plan.pad)]);
    }, 3);
    </script></body></html>)";

TEST_F(EndToEndTest, EveryCallRunsOnceInThePagesOrderAcrossLoadsThatFail)
{
    LoopbackServer server;
    server.route("/hang", [](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = "<html><body>late</body></html>";
        response.delaySeconds = 30;
        return response;
    });
    TestBundle bundle(
        TestBundle::config("<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>"
                           "<access origin=\"*\" />"),
        { { "index.html", kSteadyPage } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());
    auto plugin = std::dynamic_pointer_cast<EchoPlugin>(run.app().viewController()->getCommandInstance("Echo"));
    ASSERT_TRUE(plugin);

    struct Case {
        const char* mode;
        int perTask;
        int pad; // a queue too large for a request header is fetched instead
    };
    const Case cases[] {
        { "xhr", 1, 0 },
        { "xhrcmds", 1, 0 },
        { "xhrcmds", 2, 1500 },
        { "iframe", 1, 0 },
        { "hash", 1, 0 },
        { "hashcmds", 1, 0 },
    };
    constexpr int kCalls = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.perTask) + " per task, pad " + std::to_string(c.pad));
        plugin->records.clear();
        run.evaluate("made = 0; plan = { mode: '" + std::string(c.mode) + "', calls: " + std::to_string(kCalls)
            + ", perTask: " + std::to_string(c.perTask) + ", pad: " + std::to_string(c.pad) + " }; 1");
        // While the page calls, the app starts loads that hang, and stops them.
        while (run.evaluate("made") != std::to_string(kCalls)) {
            run.webView()->loadRequest(platform::UrlRequest(*platform::Url::parse(server.baseUrl() + "hang")));
            spinUntil([&] { return false; }, 0.08);
            run.webView()->stopLoading();
            spinUntil([&] { return false; }, 0.04);
        }
        spinUntil([&] { return plugin->records.size() >= static_cast<std::size_t>(kCalls); }, 30);
        spinUntil([&] { return false; }, 0.5); // a call that would run twice
        std::vector<int> runs(kCalls, 0);
        std::size_t outOfOrder = 0;
        int highest = -1;
        for (const auto& record : plugin->records) {
            const int serial = std::stoi(record);
            ++runs.at(static_cast<std::size_t>(serial));
            outOfOrder += serial < highest;
            highest = std::max(highest, serial);
        }
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 0), 0) << "calls never ran";
        EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](int n) { return n > 1; }), 0) << "calls ran twice";
        EXPECT_EQ(outOfOrder, 0u) << "calls ran out of order";
        EXPECT_EQ(run.pageLoads(), 1);
    }
}

} // namespace trellis::test
