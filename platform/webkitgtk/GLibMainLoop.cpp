// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GLibMainLoop.h"

#include "platform/foundation/CallbackGuard.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <gdk/gdk.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

// Shared with the GLib sources, so a source that fires after the loop is
// gone finds `closed` set instead of a dangling loop.
struct GLibMainLoop::State {
    std::mutex mutex;
    std::deque<Task> ready; // the one FIFO of tasks to run
    // Delayed tasks not yet due, by due time (GLib's monotonic clock) and
    // then by the order posted. Each has a GLib timeout of its own, but on a
    // busy machine several fall due before the loop turns, and GLib then
    // fires their timeouts in the order they were made: the first to fire
    // takes every task due no later than its own, earliest first.
    std::map<std::pair<gint64, std::uint64_t>, Task> delayed;
    std::uint64_t delayedPosted { 0 };
    GSource* drainSource { nullptr }; // the one source that runs `ready`; set while attached
    bool closed { false };
    GMainLoop* loop { nullptr };
};

namespace {

// Tasks posted while none wait run at the default priority, as soon as the
// current dispatch returns (a bridge request's work does not wait behind
// the toolkit's and the engine's own sources). Tasks that are still waiting
// after a turn run below the toolkit's layout and redraw (and below its
// input, which GDK dispatches at the default priority), so work that keeps
// posting itself lets the window draw and take input between slices.
constexpr int kFirstTaskPriority = G_PRIORITY_DEFAULT;
constexpr int kTaskPriority = GDK_PRIORITY_REDRAW + 10;

struct SharedState {
    std::shared_ptr<GLibMainLoop::State> state;
};

void destroySharedState(gpointer data)
{
    delete static_cast<SharedState*>(data);
}

// Runs the tasks that were ready when this turn began, each taken from the
// front of the one FIFO. A task that iterates the main context (a nested
// loop) goes on with the next tasks of the same FIFO, in order: the source
// may be dispatched recursively. Tasks posted during a turn wait for the
// next turn, so a task that posts itself cannot starve the toolkit.
gboolean drainReadyTasks(gpointer data)
{
    auto& state = *static_cast<SharedState*>(data)->state;
    std::size_t budget;
    {
        std::lock_guard lock(state.mutex);
        budget = state.ready.size();
    }
    for (; budget > 0; --budget) {
        Task task;
        {
            std::lock_guard lock(state.mutex);
            if (state.closed || state.ready.empty())
                break;
            task = std::move(state.ready.front());
            state.ready.pop_front();
        }
        if (task)
            guardCallback("main loop task", task);
    }
    std::lock_guard lock(state.mutex);
    if (!state.closed && !state.ready.empty()) {
        if (state.drainSource && state.drainSource == g_main_current_source())
            g_source_set_priority(state.drainSource, kTaskPriority);
        return G_SOURCE_CONTINUE;
    }
    // Empty: the source goes, and the next post attaches a new one. (A
    // nested turn may have replaced it already.)
    if (state.drainSource && state.drainSource == g_main_current_source()) {
        g_source_unref(state.drainSource);
        state.drainSource = nullptr;
    }
    return G_SOURCE_REMOVE;
}

// Appends tasks to the FIFO and makes sure a source will run them.
void enqueue(const std::shared_ptr<GLibMainLoop::State>& state, std::vector<Task> tasks)
{
    GSource* source = nullptr;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return;
        for (auto& task : tasks)
            state->ready.push_back(std::move(task));
        if (state->drainSource)
            return;
        source = g_idle_source_new();
        g_source_set_priority(source, kFirstTaskPriority);
        g_source_set_can_recurse(source, TRUE);
        g_source_set_callback(source, drainReadyTasks, new SharedState { state }, destroySharedState);
        state->drainSource = g_source_ref(source);
    }
    // Attaching wakes the main context when it sleeps in another thread.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void enqueue(const std::shared_ptr<GLibMainLoop::State>& state, Task task)
{
    std::vector<Task> tasks;
    tasks.push_back(std::move(task));
    enqueue(state, std::move(tasks));
}

struct DelayedTask {
    std::shared_ptr<GLibMainLoop::State> state;
    std::pair<gint64, std::uint64_t> key; // in State::delayed
};

// A delayed task that is due joins the FIFO behind the tasks already ready,
// after those due before it (whose timeouts have not fired yet).
gboolean enqueueDelayedTask(gpointer data)
{
    auto& delayed = *static_cast<DelayedTask*>(data);
    guardCallback("main loop delayed task", [&] {
        std::vector<Task> due;
        {
            std::lock_guard lock(delayed.state->mutex);
            auto& waiting = delayed.state->delayed;
            const auto end = waiting.upper_bound(delayed.key);
            for (auto it = waiting.begin(); it != end; ++it)
                due.push_back(std::move(it->second));
            waiting.erase(waiting.begin(), end);
        }
        if (!due.empty())
            enqueue(delayed.state, std::move(due));
    });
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
    std::deque<Task> dropped;
    std::map<std::pair<gint64, std::uint64_t>, Task> droppedDelayed;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        dropped.swap(m_state->ready);
        droppedDelayed.swap(m_state->delayed);
        pending = std::exchange(m_state->drainSource, nullptr);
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
    enqueue(m_state, std::move(task));
}

void GLibMainLoop::postAfter(double delaySeconds, Task task)
{
    if (!(delaySeconds > 0)) {
        post(std::move(task));
        return;
    }
    double milliseconds = std::ceil(delaySeconds * 1000.0);
    guint interval = milliseconds > G_MAXUINT ? G_MAXUINT : static_cast<guint>(milliseconds);
    std::pair<gint64, std::uint64_t> key;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        key = { g_get_monotonic_time() + static_cast<gint64>(interval) * 1000, m_state->delayedPosted++ };
        m_state->delayed.emplace(key, std::move(task));
    }
    GSource* source = g_timeout_source_new(interval);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, enqueueDelayedTask, new DelayedTask { m_state, key }, destroyDelayedTask);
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
