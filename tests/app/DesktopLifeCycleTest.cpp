// SPDX-License-Identifier: MIT
#include "DesktopLifeCycle.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace trellis;

namespace {

// Reports: "f+" focus in, "f-" focus out, "h+" hidden, "h-" shown, "end".
std::string callsFor(const std::vector<std::string>& reports)
{
    // The calls are joined with commas, for example "active,resign".
    std::string calls;
    // Each callback appends its own name, so the string records the calls in the order they were
    // made.
    auto add = [&calls](const char* name) {
        return [&calls, name] { calls += (calls.empty() ? "" : ",") + std::string(name); };
    };
    // The callbacks are given in the order resign, pause, resume, active.
    DesktopLifeCycle lifeCycle({ add("resign"), add("pause"), add("resume"), add("active") });
    // The second character tells the direction: '+' means focus gained or window hidden, and '-'
    // means focus lost or window shown.
    for (const auto& report : reports) {
        if (report == "end")
            lifeCycle.end();
        else if (report[0] == 'f')
            lifeCycle.focusChanged(report[1] == '+');
        else
            lifeCycle.hiddenChanged(report[1] == '+');
    }
    return calls;
}

TEST(DesktopLifeCycle, MapsWindowReportsToLifeCycleCallsInOrder)
{
    struct Case {
        const char* what;
        std::vector<std::string> reports;
        const char* calls;
    };
    // Repeated reports call once. Hiding pauses even without focus, and being restored without
    // focus resumes without becoming active. Nothing is called after end.
    const Case cases[] = {
        { "first focus makes the app active", { "f+" }, "active" },
        { "a shown window at start changes nothing", { "h-" }, "" },
        { "focus lost and regained", { "f+", "f-", "f+" }, "active,resign,active" },
        { "repeated reports call once", { "f+", "f+", "h-", "f-", "f-" }, "active,resign" },
        // Window managers report the focus loss before or after the iconify.
        { "iconify after focus loss", { "f+", "f-", "h+", "h-", "f+" }, "active,resign,pause,resume,active" },
        { "iconify before focus loss", { "f+", "h+", "f-", "f+", "h-" }, "active,resign,pause,resume,active" },
        { "restored without the focus", { "f+", "h+", "f-", "h-" }, "active,resign,pause,resume" },
        { "hidden while not focused", { "h+", "h-" }, "pause,resume" },
        { "nothing after the end", { "f+", "end", "f-", "h+" }, "active" },
    };
    // Each row runs on a fresh DesktopLifeCycle, so no state carries over between rows.
    for (const Case& c : cases)
        EXPECT_EQ(callsFor(c.reports), c.calls) << c.what;
}

} // namespace
