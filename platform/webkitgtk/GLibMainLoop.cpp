// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GLibMainLoop.h"

#include "platform/CallbackGuard.h"

#include <cmath>
#include <deque>
#include <glib.h>
#include <mutex>

namespace platform {

// Shared with the GLib sources, so a source that fires after the loop is
// gone finds `closed` set instead of a dangling loop.
struct GLibMainLoop::State {
    std::mutex mutex;
    std::deque<Task> ready;
    GSource* drainSource { nullptr }; // the one idle source that runs `ready`; set while attached
    bool closed { false };
    GMainLoop* loop { nullptr };
};

namespace {

struct SharedState {
    std::shared_ptr<GLibMainLoop::State> state;
};

void destroySharedState(gpointer data)
{
    delete static_cast<SharedState*>(data);
}

// Runs the tasks that were ready when this turn began; tasks posted while
// they run wait for the next turn, so a task that posts itself cannot
// starve the toolkit's events.
gboolean drainReadyTasks(gpointer data)
{
    auto& state = *static_cast<SharedState*>(data)->state;
    std::deque<Task> batch;
    {
        std::lock_guard lock(state.mutex);
        batch.swap(state.ready);
        if (state.drainSource)
            g_source_unref(state.drainSource);
        state.drainSource = nullptr;
        if (state.closed)
            return G_SOURCE_REMOVE;
    }
    for (auto& task : batch) {
        {
            std::lock_guard lock(state.mutex);
            if (state.closed)
                break;
        }
        if (task)
            guardCallback("main loop task", task);
    }
    return G_SOURCE_REMOVE;
}

struct DelayedTask {
    std::shared_ptr<GLibMainLoop::State> state;
    Task task;
};

gboolean runDelayedTask(gpointer data)
{
    auto& delayed = *static_cast<DelayedTask*>(data);
    {
        std::lock_guard lock(delayed.state->mutex);
        if (delayed.state->closed)
            return G_SOURCE_REMOVE;
    }
    if (delayed.task)
        guardCallback("main loop delayed task", delayed.task);
    return G_SOURCE_REMOVE;
}

void destroyDelayedTask(gpointer data)
{
    delete static_cast<DelayedTask*>(data);
}

} // namespace

GLibMainLoop::GLibMainLoop()
    : m_state(std::make_shared<State>())
    , m_mainThread(std::this_thread::get_id())
{
    m_state->loop = g_main_loop_new(nullptr, FALSE);
}

GLibMainLoop::~GLibMainLoop()
{
    GSource* pending = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->ready.clear();
        pending = m_state->drainSource;
        m_state->drainSource = nullptr;
    }
    if (pending) {
        g_source_destroy(pending);
        g_source_unref(pending);
    }
    g_main_loop_unref(m_state->loop);
    m_state->loop = nullptr;
}

void GLibMainLoop::post(Task task)
{
    GSource* source = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->ready.push_back(std::move(task));
        if (m_state->drainSource)
            return;
        source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drainReadyTasks, new SharedState { m_state }, destroySharedState);
        m_state->drainSource = g_source_ref(source);
    }
    // Attaching wakes the main context when it sleeps in another thread.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void GLibMainLoop::postAfter(double delaySeconds, Task task)
{
    if (!(delaySeconds > 0)) {
        post(std::move(task));
        return;
    }
    double milliseconds = std::ceil(delaySeconds * 1000.0);
    guint interval = milliseconds > G_MAXUINT ? G_MAXUINT : static_cast<guint>(milliseconds);
    GSource* source = g_timeout_source_new(interval);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runDelayedTask, new DelayedTask { m_state, std::move(task) }, destroyDelayedTask);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool GLibMainLoop::isMainThread() const
{
    return std::this_thread::get_id() == m_mainThread;
}

void GLibMainLoop::run()
{
    g_main_loop_run(m_state->loop);
}

void GLibMainLoop::quit()
{
    g_main_loop_quit(m_state->loop);
}

} // namespace platform
