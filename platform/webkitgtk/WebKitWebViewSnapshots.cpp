// SPDX-License-Identifier: MIT
// WebKitWebView: snapshots of the page and waiting for its next paint.
#include "platform/webkitgtk/WebKitWebView.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <cairo.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

using webkit_internal::callAndWait;
using webkit_internal::millisecondsFor;

// Writes the visible part of the page as a PNG file, waiting for WebKit's snapshot while the main
// context runs; answers nothing on success, or error 1 on time-out, 2 when WebKit gave no surface,
// 3 when cairo could not write the file.
std::optional<Error> WebKitWebView::writeSnapshotPng(const std::filesystem::path& file, double timeoutSeconds)
{
    struct Snapshot {
        cairo_surface_t* surface { nullptr };
        std::string error;
        // The state may outlive this call (a late callback after a time-out), so the surface is
        // freed whenever the last owner lets go.
        ~Snapshot()
        {
            if (surface)
                cairo_surface_destroy(surface);
        }
    };
    // Waiting iterates the main context, where other handlers may drop the view.
    auto protector = shared_from_this();
    auto pending = callAndWait<Snapshot>(
        "WebKitWebView snapshot", timeoutSeconds,
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_web_view_get_snapshot(
                m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable, callback, data);
        },
        [](GObject* source, GAsyncResult* result, Snapshot& snapshot) {
            GError* error = nullptr;
            snapshot.surface = webkit_web_view_get_snapshot_finish(toWebKitView(source), result, &error);
            if (error) {
                // A GError with no message still yields a readable error.
                snapshot.error = error->message ? error->message : "snapshot failed";
                g_error_free(error);
            }
        });
    // callAndWait answers null only when the time-out passed first; the snapshot was cancelled
    // then.
    if (!pending)
        return Error { "WebKitWebView", 1, "The snapshot timed out." };
    if (!pending->surface)
        return Error { "WebKitWebView", 2, pending->error };
    cairo_status_t status = cairo_surface_write_to_png(pending->surface, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return Error { "WebKitWebView", 3, cairo_status_to_string(status) };
    return std::nullopt;
}

void WebKitWebView::afterNextPaint(std::function<void()> done, double timeoutSeconds)
{
    // The page answers a promise after its second animation frame; the time-out
    // covers a page that never draws (hidden, or busy).
    struct Pending {
        std::function<void()> done;
        guint timer { 0 };
        // Runs `done` at most once, whichever comes first of the paint and the time-out; the
        // exchange empties `done` before calling it.
        void fire()
        {
            // When the paint comes first, removing the timer lets its destroy function free the
            // timer's shared copy.
            if (timer)
                g_source_remove(std::exchange(timer, 0));
            if (auto callback = std::exchange(done, nullptr))
                callback();
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    pending->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, millisecondsFor(timeoutSeconds),
        [](gpointer data) -> gboolean {
            auto& pending = **static_cast<std::shared_ptr<Pending>*>(data);
            // Cleared before fire, so that fire does not remove the source this callback already
            // ends by returning G_SOURCE_REMOVE.
            pending.timer = 0;
            guardCallback("WebKitWebView paint time-out", [&] { pending.fire(); });
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Pending>(pending),
        [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
    static constexpr const char* body
        = "return new "
          "Promise(function(r){requestAnimationFrame(function(){requestAnimationFrame(function(){r(1);});});});";
    // A length of -1 reads the body up to its NUL.
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Pending>> owner(static_cast<std::shared_ptr<Pending>*>(data));
            GError* error = nullptr;
            if (JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(toWebKitView(source), result, &error))
                g_object_unref(value);
            if (error)
                g_error_free(error);
            // Fired even when the script failed, so `done` may run before any paint.
            guardCallback("WebKitWebView paint", [&] { (*owner)->fire(); });
        },
        new std::shared_ptr<Pending>(pending));
}

} // namespace platform
