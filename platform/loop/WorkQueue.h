// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"

namespace platform {

// The background queue of default priority: tasks run concurrently with the
// main thread and with each other, on threads other than the main thread.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;
    virtual void submit(Task task) = 0;
};

}  // namespace platform
