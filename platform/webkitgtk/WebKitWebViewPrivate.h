// SPDX-License-Identifier: MIT
// Internals the files of WebKitWebView share: waiting for WebKit's
// asynchronous answers on the main context. Not for use outside the engine.
#pragma once

#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/GObjectPtr.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

// WEBKIT_WEB_VIEW names the C type unqualified, which inside the namespace
// would mean our class: cast out here.
inline ::WebKitWebView* toWebKitView(gpointer object)
{
    return WEBKIT_WEB_VIEW(object);
}

namespace platform::webkit_internal {

inline guint millisecondsFor(double seconds)
{
    double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
    return milliseconds > G_MAXUINT ? G_MAXUINT : static_cast<guint>(milliseconds);
}

// Waits for an asynchronous WebKit answer by iterating the default main
// context until `done` is set or the time-out passes. Returns false on
// time-out (the caller cancels the operation; its callback still runs later
// and must find only the shared state it owns).
template <typename State> bool waitFor(const std::shared_ptr<State>& state, double timeoutSeconds)
{
    struct Expiry {
        bool expired { false };
    };
    auto expiry = std::make_shared<Expiry>();
    GSource* timer = g_timeout_source_new(millisecondsFor(timeoutSeconds));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Expiry*>(data)->expired = true;
            return G_SOURCE_REMOVE;
        },
        expiry.get(), nullptr);
    g_source_attach(timer, nullptr);
    GMainContext* context = g_main_context_default();
    while (!state->done && !expiry->expired)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return state->done;
}

// One asynchronous WebKit call, awaited by iterating the main context. Its
// state lives on the heap, shared with WebKit's callback, which may run after
// the time-out and then finds only that state. `start(cancellable, callback,
// userData)` begins the call; `finish(source, result, state)` reads its answer
// into the state. Answers the state, or null when the time-out passed first
// (the call is cancelled then).
template <typename State>
std::shared_ptr<State> callAndWait(const char* where, double timeoutSeconds,
    const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
    void (*finish)(GObject*, GAsyncResult*, State&))
{
    struct Call {
        State state;
        bool done { false };
        const char* where;
        void (*finish)(GObject*, GAsyncResult*, State&);
    };
    auto call = std::make_shared<Call>();
    call->where = where;
    call->finish = finish;
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    start(
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> owner(static_cast<std::shared_ptr<Call>*>(data));
            Call& call = **owner;
            guardCallback(call.where, [&] { call.finish(source, result, call.state); });
            call.done = true;
        },
        new std::shared_ptr<Call>(call));
    bool answered = waitFor(call, timeoutSeconds);
    if (!answered)
        g_cancellable_cancel(cancellable.get());
    if (!answered)
        return nullptr;
    return std::shared_ptr<State>(call, &call->state);
}

// The value of a finished evaluation as text. A throwing script, a syntax
// error or a value that cannot cross to this process (node, function,
// promise) has none.
std::string evaluationText(GObject* source, GAsyncResult* result);

// A URL as WebKit writes it, with the characters WebKit keeps unescaped in
// queries and fragments (such as "[" and "]") escaped, so that it parses.
std::string escapeForUrlParser(const std::string& uri);

// A call of one of the page scripts (WebKitPageScripts.h, each a function
// expression) with `arguments`, each a script expression (a JSON value, or
// a function of the engine's own).
std::string callPageScript(std::string_view script, std::initializer_list<std::string> arguments);

// A text as a script's string literal.
std::string scriptString(const std::string& text);

// Whether a fragment, as written, is the hash bridge's signal: it begins
// "%01" or "%02".
inline bool isHashSignalFragment(std::string_view fragment)
{
    return fragment.starts_with("%01") || fragment.starts_with("%02");
}

} // namespace platform::webkit_internal
