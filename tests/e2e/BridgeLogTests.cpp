// SPDX-License-Identifier: MIT
// What a page can make the log say in WebKitGTK: every value it controls is
// escaped.
#include "AppRun.h"

#include <string>

namespace trellis::test {

TEST_F(EndToEndTest, AFailedLoadsMessageForgesNoLogLine)
{
    TestBundle bundle(
        TestBundle::config(""), { { "index.html", "<html><body><script src='trellis.js'></script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    run.evaluate("location.href = 'file:///nonexistent/' + encodeURIComponent('\\r\\x1b[2K\\x1b]0;TITLE\\x07')"
                 " + '/' + encodeURIComponent('\\nFORGED line\\n'); 1");
    ASSERT_TRUE(spinUntil([&] { return linesStarting(run, "Failed to load webpage with error:") > 0; }))
        << ::testing::PrintToString(run.log().lines());
    for (const auto& line : run.log().lines())
        EXPECT_EQ(line.find_first_of("\r\n\x1b\x07"), std::string::npos) << ::testing::PrintToString(line);
}

} // namespace trellis::test
