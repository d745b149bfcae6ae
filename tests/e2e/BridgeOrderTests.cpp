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

} // namespace trellis::test
