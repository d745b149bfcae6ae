// SPDX-License-Identifier: MIT
#include "TRLUserAgentUtil.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

using namespace trellis;

namespace {

// Each test gets a fresh TestPlatform and a TRLUserAgentUtil built on it, so the first token
// handed out is 1 and the log starts empty.
class UserAgentUtilTest : public testing::Test {
protected:
    platform::TestPlatform env;
    // Declared after env because members are built in declaration order, so env exists when
    // env.platform() is called here.
    TRLUserAgentUtil util { env.platform() };

    // The log is compared as a whole vector, so any extra or missing line fails the test.
    std::vector<std::string> logLines() const { return env.log.lines(); }
};

TEST_F(UserAgentUtilTest, TokensAreHandedOutInOrderAndNeverReused)
{
    std::vector<std::string> ran;
    std::int64_t first = 0, second = 0, third = 0;

    // The lock is free, so the callback runs at once with token 1.
    util.acquireLock([&](std::int64_t token) {
        first = token;
        ran.push_back("first");
    });
    EXPECT_EQ(first, 1); // at once, before acquireLock returned
    // While token 1 is held, this callback and the next are queued, which is why waitingCount is 2
    // and only "first" has run.
    util.acquireLock([&](std::int64_t token) {
        second = token;
        ran.push_back("second");
    });
    util.acquireLock([&](std::int64_t token) {
        third = token;
        ran.push_back("third");
    });
    EXPECT_EQ(ran, (std::vector<std::string> { "first" }));
    EXPECT_EQ(util.waitingCount(), 2u);

    // releaseLock takes the token by reference and zeroes it (first becomes 0), then hands token 2
    // to the oldest waiter and logs "Gave lock 2".
    util.releaseLock(first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    util.releaseLock(second);
    EXPECT_EQ(third, 3);
    util.releaseLock(third);
    // A current token of 0 means nobody holds the lock.
    EXPECT_EQ(util.currentToken(), 0);
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "third" }));
    // Only queued handoffs are logged; the immediate grant of token 1 is not.
    EXPECT_EQ(logLines(), (std::vector<std::string> { "Gave lock 2", "Gave lock 3" }));

    std::int64_t fourth = 0;
    // The counter keeps rising after the lock went free: 4, not 1 again.
    util.acquireLock([&](std::int64_t token) { fourth = token; });
    EXPECT_EQ(fourth, 4);
}

TEST_F(UserAgentUtilTest, StaleAndEmptyReleasesChangeNothing)
{
    std::int64_t held = 0;
    util.acquireLock([&](std::int64_t token) { held = token; });
    std::int64_t none = 0;
    // A zero token is silently ignored: no log line and no change to the holder.
    util.releaseLock(none);
    EXPECT_TRUE(logLines().empty());

    std::int64_t stale = 7;
    // A wrong non-zero token logs the mismatch but leaves both the caller's variable and the
    // holder untouched.
    util.releaseLock(stale);
    EXPECT_EQ(stale, 7);
    EXPECT_EQ(util.currentToken(), 1);
    EXPECT_EQ(logLines(), (std::vector<std::string> { "Got token 7, expected 1" }));

    util.releaseLock(held);
    // The first release zeroed held, so this call passes 0 and hits the silent case; the log still
    // has one line.
    util.releaseLock(held); // twice is harmless
    EXPECT_EQ(util.currentToken(), 0);
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(UserAgentUtilTest, HolderWaitingForItselfGetsTheNewTokenInItsVariable)
{
    std::int64_t holder = 0;
    util.acquireLock([&](std::int64_t token) { holder = token; });
    util.acquireLock([&](std::int64_t token) { holder = token; });
    // Trace: the release zeroes holder, then the queued callback writes 2 into the same variable.
    // So the zeroing must happen before the handoff, or holder would end as 0.
    util.releaseLock(holder);
    EXPECT_EQ(holder, 2);
    util.releaseLock(holder);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(util.currentToken(), 0);
}

TEST_F(UserAgentUtilTest, SetUserAgentRegistersOnlyForTheHolder)
{
    // Reads what was registered as the "UserAgent" default.
    auto registered = [&] { return env.defaults.registeredDefault("UserAgent"); };

    // No holder means currentToken is 0, so token 0 matches and the value is registered.
    util.setUserAgent("free", 0); // token 0 while the lock is free
    EXPECT_EQ(registered(), platform::Value("free"));

    std::int64_t held = 0;
    util.acquireLock([&](std::int64_t token) { held = token; });
    util.setUserAgent("holder", held);
    EXPECT_EQ(registered(), platform::Value("holder"));

    // Token 1 is held, so 0 is rejected with the same message format that releaseLock uses.
    util.setUserAgent("stale", 0);
    EXPECT_EQ(registered(), platform::Value("holder"));
    EXPECT_EQ(logLines(), (std::vector<std::string> { "Got token 0, expected 1" }));
}

TEST_F(UserAgentUtilTest, OriginalUserAgentIsReadOnceAndStoredForTheDevice)
{
    // The first call creates one web view to read the agent. It stores the agent together with a
    // device string of model, system version and locale joined by spaces. The second call reuses
    // the result and creates no web view.
    env.webEngine.defaultUserAgent = "Engine/1.0";
    EXPECT_EQ(util.originalUserAgent(), "Engine/1.0");
    EXPECT_EQ(env.webEngine.createdCount(), 1u);
    EXPECT_EQ(env.defaults.string("Trellis-User-Agent"), "Engine/1.0");
    EXPECT_EQ(env.defaults.string("Trellis-User-Agent-Version"),
        env.device.modelText + " " + env.device.systemVersionText + " " + env.device.locale);
    EXPECT_EQ(util.originalUserAgent(), "Engine/1.0");
    EXPECT_EQ(env.webEngine.createdCount(), 1u);

    // The next launch answers from the user defaults.
    TRLUserAgentUtil nextLaunch { env.platform() };
    env.webEngine.defaultUserAgent = "Engine/2.0";
    EXPECT_EQ(nextLaunch.originalUserAgent(), "Engine/1.0");
    EXPECT_EQ(env.webEngine.createdCount(), 1u);

    // A new locale: the stored pair no longer matches.
    env.device.locale = "fr_FR";
    // After the locale change, the stored device string no longer matches, so a second web view is
    // created and the new engine value is read.
    env.notifications.post(platform::kCurrentLocaleDidChangeNotification);
    EXPECT_EQ(nextLaunch.originalUserAgent(), "Engine/2.0");
    EXPECT_EQ(env.webEngine.createdCount(), 2u);
}

TEST_F(UserAgentUtilTest, AnEngineThatTellsItsUserAgentNeedsNoWebView)
{
    env.webEngine.defaultUserAgent = "Engine/3.0";
    // With tellsUserAgent set, the value is read straight from the engine, with no web view
    // created.
    env.webEngine.tellsUserAgent = true;
    EXPECT_EQ(util.originalUserAgent(), "Engine/3.0");
    EXPECT_EQ(env.webEngine.createdCount(), 0u);
    // Stored for the device like a value read from a web view.
    EXPECT_EQ(env.defaults.string("Trellis-User-Agent"), "Engine/3.0");
}

} // namespace
