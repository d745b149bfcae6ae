// SPDX-License-Identifier: MIT
// Nothing the bridge must deliver is dropped: bursts through the hash way,
// and batches large enough to be parsed in the background through the
// iframe way, each get every answer.
#include "AppRun.h"

#include <string>

namespace trellis::test {

namespace {

// Makes `count` device calls before the page yields, each with an argument
// of `padding` characters; window.got counts the answers.
std::string burstScript(const std::string& mode, int count, int padding)
{
    return "window.got = 0; window.failed = 0; trellis.bridgeMode = '" + mode + "'; var pad = 'x'.repeat("
        + std::to_string(padding) + "); for (var i = 0; i < " + std::to_string(count)
        + "; ++i) trellis.exec(function () { window.got++; }, function () { window.failed++; },"
          " 'Device', 'getDeviceInfo', [pad]); 1";
}

} // namespace

TEST_F(EndToEndTest, BurstsAndLargeBatchesGetEveryAnswer)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    struct Case {
        const char* mode;
        int count;
        int padding; // a batch of ten with 500 characters each is parsed in the background
        int runs;
    };
    const Case cases[] {
        { "hash", 300, 0, 1 },
        { "xhr", 300, 0, 1 },
        { "iframe", 10, 500, 8 },
        { "xhr", 10, 500, 8 },
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.runs; ++i) {
            SCOPED_TRACE(std::string(c.mode) + " x" + std::to_string(c.count) + " run " + std::to_string(i));
            run.evaluate(burstScript(c.mode, c.count, c.padding));
            ASSERT_TRUE(run.waitForScript("window.got", std::to_string(c.count), 30))
                << "answered " << run.evaluate("window.got") << ", failed " << run.evaluate("window.failed");
        }
    }
    EXPECT_FALSE(run.log().containsSubstring("nested too deeply"));
    EXPECT_EQ(run.pageLoads(), 1);
}

} // namespace trellis::test
