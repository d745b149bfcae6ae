// SPDX-License-Identifier: MIT
#pragma once

#include "platform/loop/MainLoop.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// A main loop that can be closed: the run's services post through it, and
// the run's owner closes it when the run ends, before what the tasks use goes
// away. While open it forwards to the loop it wraps (same order, same
// thread). `close` drops every task not yet run, destroying them on the
// calling thread before it returns; from then on `post` and `postAfter` do
// nothing (the task is destroyed at once). Any thread may post.
class ClosableMainLoop final : public MainLoop {
public:
    explicit ClosableMainLoop(MainLoop& inner);
    ~ClosableMainLoop() override;
    ClosableMainLoop(const ClosableMainLoop&) = delete;
    ClosableMainLoop& operator=(const ClosableMainLoop&) = delete;

    void post(Task task) override;
    void postAfter(double delaySeconds, Task task) override;
    bool isMainThread() const override { return m_inner.isMainThread(); }

    void close();
    bool isClosed() const;

private:
    struct State {
        std::mutex mutex;
        bool closed { false };
        std::uint64_t nextId { 0 };
        std::map<std::uint64_t, Task> waiting;
    };
    // The task kept here under a new id; the wrapped loop gets a stand-in
    // that runs it unless the loop was closed first.
    Task keep(Task task);

    MainLoop& m_inner;
    std::shared_ptr<State> m_state;
};

} // namespace platform
