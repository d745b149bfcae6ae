// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"

#include <memory>
#include <thread>

namespace platform {

// The main loop of the windowed application: GLib's default main context,
// which GTK and WebKitGTK dispatch on as well. The thread that creates it is
// the main thread.
//
// - `post` may be called from any thread. Posted tasks run on the main thread
//   in the order posted, each on a turn of the main context (not inside the
//   call that posted it).
// - `postAfter` runs the task once its delay has passed; tasks due at the
//   same time run in the order posted.
// - Tasks still pending when the loop is destroyed are dropped unrun.
class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop();
    ~GLibMainLoop() override;
    GLibMainLoop(const GLibMainLoop&) = delete;
    GLibMainLoop& operator=(const GLibMainLoop&) = delete;

    void post(Task task) override;
    void postAfter(double delaySeconds, Task task) override;
    bool isMainThread() const override;

    // Runs the default main context until `quit` (which any thread may call).
    void run();
    void quit();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread::id m_mainThread;
};

} // namespace platform
