// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace platform {

using Task = std::function<void()>;

// The one main thread. `post` may be called from any thread; posted tasks run
// on the main thread in the order posted (FIFO). A delayed task runs on the
// first turn after its delay has passed; tasks that become due at the same
// time run in the order posted.
class MainLoop {
public:
    virtual ~MainLoop() = default;
    virtual void post(Task task) = 0;
    virtual void postAfter(double delaySeconds, Task task) = 0;
    virtual bool isMainThread() const = 0;
};

}  // namespace platform
