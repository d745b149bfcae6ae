// SPDX-License-Identifier: MIT
// A long run of the bridge in WebKitGTK: bursts in every way, one after
// another and switching at random, large arguments, reloads, the in-app
// browser opening and closing; every call is answered by the end of its
// page. Runs only when TRELLIS_SOAK_SECONDS names how long
// (e.g. TRELLIS_SOAK_SECONDS=180 test_e2e --gtest_filter='*Soak*');
// TRELLIS_SOAK_NO_BROWSER leaves the in-app browser closed;
// TRELLIS_SOAK_BROWSER_ODDS=N opens (and closes) it once in N bursts (40).
#include "AppRun.h"
#include "MainViewController.h"
#include "support/EchoPlugin.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

namespace trellis::test {

namespace {

constexpr const char* kSoakPage = R"(<html><body><script src='trellis.js'></script><script>
window.soak = { sent: 0, answered: 0, wrong: 0, failed: 0 };
function soakBurst(mode, calls, size) {
    trellis.bridgeMode = mode;
    var text = 'x'.repeat(size);
    for (var i = 0; i < calls; ++i) {
        ++soak.sent;
        trellis.exec(function (m) { if (m.length === size) ++soak.answered; else ++soak.wrong; },
            function () { ++soak.failed; }, 'Echo', 'echo', [text]);
    }
}
</script></body></html>)";

} // namespace

TEST_F(EndToEndTest, SoakEveryCallIsAnsweredByTheEndOfItsPage)
{
    const char* seconds = std::getenv("TRELLIS_SOAK_SECONDS");
    if (!seconds)
        GTEST_SKIP() << "set TRELLIS_SOAK_SECONDS to run the soak";
    const auto length = std::chrono::seconds(std::atoi(seconds));
    const bool withBrowser = !std::getenv("TRELLIS_SOAK_NO_BROWSER");
    const char* browserOdds = std::getenv("TRELLIS_SOAK_BROWSER_ODDS");
    const unsigned odds = browserOdds && std::atoi(browserOdds) > 0 ? std::atoi(browserOdds) : 40;
    TestBundle bundle(TestBundle::config("<feature name=\"Echo\"><param name=\"ios-package\" value=\"EchoPlugin\" /></feature>"
                                         "<feature name=\"InAppBrowser\"><param name=\"ios-package\" "
                                         "value=\"TRLInAppBrowser\" /></feature>"),
        { { "index.html", kSoakPage }, { "other.html", "<html><body><h1>other</h1></body></html>" } });
    AppRun run(bundle.path());
    run.runtime().pluginClasses().add<EchoPlugin>("EchoPlugin");
    ASSERT_TRUE(run.launchAndWaitForLoad());

    const char* ways[] = { "xhr", "xhrcmds", "iframe", "hash", "hashcmds" };
    std::mt19937 random(29);
    const auto start = std::chrono::steady_clock::now();
    auto pageStart = start;
    long calls = 0, pages = 1;
    while (std::chrono::steady_clock::now() - start < length) {
        // A burst in one way, or spread over all of them; 100 bytes to 1 MB.
        const int burst = std::uniform_int_distribution<int>(1, 200)(random);
        const int size = 100 << std::uniform_int_distribution<int>(0, 13)(random);
        const int count = size > 100000 ? 2 : burst;
        const bool mixed = random() % 4 == 0;
        std::string script;
        for (int i = 0; i < (mixed ? 5 : 1); ++i)
            script += std::string("soakBurst('") + ways[mixed ? i : random() % 5] + "', " + std::to_string(count)
                + ", " + std::to_string(size) + ");";
        run.evaluate(script + " 1");
        calls += mixed ? 5 * count : count;
        // The in-app browser opens now and then, and closes again.
        if (withBrowser && random() % odds == 0)
            run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'open', ['other.html', '_blank']); 1");
        else if (withBrowser && random() % odds == 0)
            run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'close', []); 1");
        if (std::chrono::steady_clock::now() - pageStart > std::chrono::seconds(25)) {
            // The page's end: every call it made is answered.
            ASSERT_TRUE(run.waitForScript("soak.answered === soak.sent", "true", 60))
                << run.evaluate("JSON.stringify(soak)") << " on page " << pages << " "
                << run.evaluate("trellis.bridgeMode") << ::testing::PrintToString(run.log().lines());
            EXPECT_EQ(run.evaluate("soak.wrong + soak.failed"), "0");
            run.evaluate("location.reload(); 1");
            ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == pages + 1; }, 60));
            ++pages;
            ASSERT_TRUE(run.waitForScript("typeof soakBurst", "function"));
            pageStart = std::chrono::steady_clock::now();
        } else if (random() % 3 == 0) {
            ASSERT_TRUE(run.waitForScript("soak.answered === soak.sent", "true", 60))
                << run.evaluate("JSON.stringify(soak)") << " on page " << pages << ", "
                << run.evaluate("trellis.bridgeMode") << ", still queued in the page: "
                << run.evaluate("trellis.require('trellis/exec').nativeFetchMessages().length")
                << ::testing::PrintToString(run.log().lines());
        }
    }
    ASSERT_TRUE(run.waitForScript("soak.answered === soak.sent", "true", 60))
        << run.evaluate("JSON.stringify(soak)") << " on page " << pages;
    EXPECT_EQ(run.evaluate("soak.wrong + soak.failed"), "0");
    std::printf("soak: %ld calls on %ld pages in %lld s\n", calls, pages,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()));
}

} // namespace trellis::test
