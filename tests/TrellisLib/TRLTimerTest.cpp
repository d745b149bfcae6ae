// SPDX-License-Identifier: MIT
#include "TRLTimer.h"

#include "TRLRuntime.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace trellis;

namespace {

using Lines = std::vector<std::string>;

// The timer reads a fake clock that advances in seconds and reports in milliseconds: advancing
// 0.25 then 0.5 gives 750ms.
struct TRLTimerTest : ::testing::Test {
    platform::FakeClock clock;
    platform::CapturingLog log;
    TRLTimer timer { clock, log };
};

} // namespace

TEST_F(TRLTimerTest, StopLogsTheNameAsStartedAndTheMilliseconds)
{
    // Names ignore case. Each stop logs the name as spelled at start, with six decimals: Device
    // ran 0.5s, giving 500ms, and TotalPluginStartup ran 0.75s, giving 750ms.
    timer.start("TotalPluginStartup");
    clock.advance(0.25);
    timer.start("Device");
    clock.advance(0.5);
    timer.stop("device");
    timer.stop("totalpluginstartup");
    EXPECT_EQ(
        log.lines(), (Lines { "[TRLTimer][Device] 500.000000ms", "[TRLTimer][TotalPluginStartup] 750.000000ms" }));
    EXPECT_TRUE(timer.items().empty());
}

TEST_F(TRLTimerTest, SecondStartIsLoggedAndKeepsTheFirstStart)
{
    timer.start("Splash");
    clock.advance(1);
    // A repeated start in any case logs the name as given and keeps the first start time. Stop
    // therefore reports 2000ms, not 1000.
    timer.start("SPLASH");
    clock.advance(1);
    timer.stop("Splash");
    EXPECT_EQ(log.lines(), (Lines { "Timer called 'SPLASH' already exists.", "[TRLTimer][Splash] 2000.000000ms" }));
}

TEST_F(TRLTimerTest, StoppingAnUnknownNameIsOnlyLogged)
{
    timer.start("a");
    // An unknown stop only logs. The running timer "a" stays in items under its own name.
    timer.stop("Missing");
    EXPECT_EQ(log.lines(), Lines { "Timer called 'Missing' does not exist." });
    EXPECT_EQ(timer.items().size(), 1u);
    EXPECT_EQ(timer.items().at("a").name(), "a");
}

TEST_F(TRLTimerTest, NameCanBeReusedAfterStopAndClearAllLogsNothing)
{
    timer.start("x");
    // Stop removes the entry, so the name can start again. A stop with no time passed logs 0ms.
    timer.stop("x");
    clock.advance(0.125);
    timer.start("X");
    clock.advance(0.125);
    timer.stop("x");
    EXPECT_EQ(log.lines(), (Lines { "[TRLTimer][x] 0.000000ms", "[TRLTimer][X] 125.000000ms" }));

    log.clear();
    timer.start("one");
    timer.start("two");
    // clearAll drops every running timer without logging, so a later stop of one of them counts as
    // unknown.
    timer.clearAll();
    EXPECT_TRUE(timer.items().empty());
    timer.stop("one");
    EXPECT_EQ(log.lines(), Lines { "Timer called 'one' does not exist." });
}

TEST(TRLRuntime, OwnsOneTimerRegistryOnThePlatformClockAndLog)
{
    platform::TestPlatform test;
    TRLRuntime runtime(test.platform());
    // timer() hands out the same object each time, and that object uses the platform's clock and
    // log.
    TRLTimer& timer = runtime.timer();
    EXPECT_EQ(&timer, &runtime.timer());
    timer.start("TotalPluginStartup");
    test.clock.advance(0.5);
    runtime.timer().stop("totalpluginstartup");
    EXPECT_TRUE(test.log.contains("[TRLTimer][TotalPluginStartup] 500.000000ms"));
}
