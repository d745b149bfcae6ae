// SPDX-License-Identifier: MIT
#include "platform/foundation/CallbackGuard.h"

#include "platform/foundation/Log.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace platform;

namespace {

// The members are built in declaration order, so the log exists before the scope hands it to
// guardCallback. Lines go to that log for as long as the GuardLog lives.
struct GuardLog {
    CapturingLog log;
    ScopedCallbackGuardLog scope { log };
};

} // namespace

TEST(CallbackGuard, LogsWhereAndWhatAndCarriesOn)
{
    struct Case {
        std::function<void()> body;
        const char* line; // none: nothing logged
    };
    // A standard exception logs its what() text, bad_alloc logs "std::bad_alloc", and a thrown int
    // logs "unknown exception".
    const Case cases[] {
        { [] {}, nullptr },
        { [] { throw std::runtime_error("broken pipe"); }, "on-test: exception in a callback: broken pipe" },
        { [] { throw std::bad_alloc(); }, "on-test: exception in a callback: std::bad_alloc" },
        { [] { throw 42; }, "on-test: exception in a callback: unknown exception" },
    };
    for (const auto& c : cases) {
        GuardLog guard;
        bool after = false;
        guardCallback("on-test", c.body);
        // This line is reached only if guardCallback swallowed the throw.
        after = true;
        EXPECT_TRUE(after);
        if (c.line)
            EXPECT_EQ(guard.log.lines(), std::vector<std::string> { c.line });
        else
            EXPECT_TRUE(guard.log.lines().empty());
    }
}

TEST(CallbackGuard, AnswersTheBodysValueOrTheFallback)
{
    GuardLog guard;
    // The value form returns the body's result, or the fallback when the body throws. The two
    // throws below log two lines, and the success logs none.
    EXPECT_EQ(guardCallback("decide", 0, [] { return 7; }), 7);
    EXPECT_EQ(guardCallback("decide", 0, []() -> int { throw std::logic_error("no"); }), 0);
    EXPECT_EQ(guardCallback("name", std::string("fallback"), []() -> std::string { throw 1; }), "fallback");
    EXPECT_EQ(guard.log.lines().size(), 2u);
}
