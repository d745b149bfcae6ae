// SPDX-License-Identifier: MIT
#include "RunOptions.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace trellis;

namespace {

// Passes the vector as argc/argv with no terminating null, so every element, including the first,
// is read as an argument: "app" in the first position is the bundle folder, not a program name.
ParsedRunOptions parse(std::vector<const char*> arguments)
{
    return parseRunOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(RunOptions, ReadsEveryOption)
{
    auto parsed = parse({ "app", "--data-dir", "d", "--screenshot", "s.png", "--exit-after-load" });
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
    const auto& options = std::get<RunOptions>(parsed);
    EXPECT_EQ(options.bundle, "app");
    EXPECT_EQ(options.dataDir, "d");
    EXPECT_EQ(options.screenshot, "s.png");
    EXPECT_TRUE(options.exitAfterLoad);
    // Options that are not given stay false or unset; an unset load timeout tests false.
    EXPECT_FALSE(options.headless);
    EXPECT_FALSE(options.pageConsole);
    EXPECT_FALSE(options.loadTimeout);
    // Options may come before the bundle folder as well as after it.
    EXPECT_TRUE(std::holds_alternative<RunOptions>(parse({ "--headless", "app" })));
    auto console = parse({ "app", "--page-console" });
    ASSERT_TRUE(std::holds_alternative<RunOptions>(console));
    EXPECT_TRUE(std::get<RunOptions>(console).pageConsole);
    // Both whole and fractional seconds are accepted; 240 and 2.5 are exact doubles, so an exact
    // comparison holds.
    for (const auto& [text, seconds] : { std::pair { "240", 240.0 }, std::pair { "2.5", 2.5 } }) {
        auto timed = parse({ "app", "--exit-after-load", "--load-timeout", text });
        ASSERT_TRUE(std::holds_alternative<RunOptions>(timed)) << text;
        EXPECT_EQ(std::get<RunOptions>(timed).loadTimeout, seconds);
    }
}

TEST(RunOptions, AUrlAfterTheBundleOpensTheApp)
{
    // Each URL arrives as a single argument and is kept verbatim, with its query, quotes, space or
    // non-web scheme.
    for (const char* url : { "myapp://open?x=1&y=\"2\"", "https://example.org/a b", "mailto:a@b" }) {
        auto parsed = parse({ "--headless", "app", url });
        ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << url;
        EXPECT_EQ(std::get<RunOptions>(parsed).bundle, "app");
        EXPECT_EQ(std::get<RunOptions>(parsed).url, url);
    }
}

TEST(RunOptions, HelpWinsAndProblemsAreNamed)
{
    // Help is returned even when an unknown option comes before it, so asking for help never ends
    // in an error message.
    EXPECT_TRUE(std::holds_alternative<RunHelp>(parse({ "--help" })));
    EXPECT_TRUE(std::holds_alternative<RunHelp>(parse({ "app", "--bogus", "-h" })));

    // An empty value counts as a missing one; a URL needs a non-empty scheme that begins with a
    // letter, so "a:1" passes while "1x:y" and ":x" do not; "inf", zero, negatives and trailing
    // units are refused as timeouts.
    const struct {
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        { {}, "no bundle folder given" },
        { { "app", "--bogus" }, "unknown option --bogus" },
        { { "app", "-x" }, "unknown option -x" },
        { { "app", "--data-dir" }, "option --data-dir needs a value" },
        { { "app", "--screenshot", "" }, "option --screenshot needs a value" },
        { { "app", "--headless", "--headless" }, "option --headless given more than once" },
        { { "app", "--load-timeout" }, "option --load-timeout needs a value" },
        { { "app", "--load-timeout", "0" }, "option --load-timeout needs a positive number of seconds, not 0" },
        { { "app", "--load-timeout", "-5" }, "option --load-timeout needs a positive number of seconds, not -5" },
        { { "app", "--load-timeout", "9s" }, "option --load-timeout needs a positive number of seconds, not 9s" },
        { { "app", "--load-timeout", "inf" }, "option --load-timeout needs a positive number of seconds, not inf" },
        { { "app", "--data-dir", "a", "--data-dir", "b" }, "option --data-dir given more than once" },
        { { "app", "other" }, "not a URL (nor an option): other" },
        { { "app", "1x:y" }, "not a URL (nor an option): 1x:y" },
        { { "app", ":x" }, "not a URL (nor an option): :x" },
        { { "app", "a:1", "b:2" }, "more than one URL given: a:1 and b:2" },
        { { "app", "--headless", "--screenshot", "s.png" },
            "--screenshot needs a window: it cannot go with --headless" },
    };
    // Each bad command line must give an error, never options or help, with exactly the expected
    // message.
    for (const auto& c : cases) {
        auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<RunOptionsError>(parsed)) << c.message;
        EXPECT_EQ(std::get<RunOptionsError>(parsed).message, c.message);
    }
}

} // namespace
