// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GtkModalPresenter.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/GtkViewWindow.h"

#include <algorithm>
#include <gtk/gtk.h>

namespace platform {

GtkModalPresenter::GtkModalPresenter(std::function<GtkWidget*()> parent)
    : m_parent(std::move(parent))
{
}

GtkModalPresenter::~GtkModalPresenter()
{
    dismissAll();
}

// Moves the list out before anything is destroyed, because releasing a view, its keepAlive or its
// window may call `dismissModalView` on this presenter, which then finds an empty list and returns
// instead of changing a vector being walked.
void GtkModalPresenter::dismissAll()
{
    // Taken out first: letting a controller go may dismiss again.
    auto presented = std::move(m_presented);
    // A moved-from vector is valid but not guaranteed empty, so it is cleared to make later
    // lookups find nothing.
    m_presented.clear();
    // Handlers are disconnected first so a "delete-event" during destruction cannot call
    // `closeRequested` on a presenter that is going away.
    for (auto& p : presented)
        g_signal_handlers_disconnect_by_data(p.window->window(), this);
    presented.clear();
}

void GtkModalPresenter::presentModalView(std::shared_ptr<View> view, std::shared_ptr<void> keepAlive,
    const std::string& title, bool, std::function<void()> closeRequested)
{
    // A view already shown is not shown twice; the new `keepAlive` and `closeRequested` are
    // dropped.
    if (windowFor(*view))
        return;
    auto window = std::make_unique<GtkViewWindow>(view, title);
    GtkWidget* widget = window->window();
    if (GtkWidget* parent = m_parent ? m_parent() : nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    // A close from the window system asks the owner; the window stays until dismissed.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(gtk_widget_hide_on_delete), nullptr);
    g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        guardCallback(
            "GtkModalPresenter delete-event", [&] { static_cast<GtkModalPresenter*>(data)->closeRequested(widget); });
        // TRUE stops GTK's default handling, so the window is not destroyed; only
        // `dismissModalView` or `dismissAll` removes it.
        return TRUE;
    }),
        this);
    window->show();
    m_presented.push_back({ std::move(view), std::move(keepAlive), std::move(window), std::move(closeRequested) });
}

void GtkModalPresenter::closeRequested(GtkWidget* widget)
{
    auto found = std::find_if(
        m_presented.begin(), m_presented.end(), [widget](const Presented& p) { return p.window->window() == widget; });
    if (found == m_presented.end() || !found->closeRequested)
        return;
    // The callback is copied out because it may dismiss this view, which erases the entry and
    // would destroy the function while it runs.
    auto request = found->closeRequested; // may dismiss the view
    request();
}

void GtkModalPresenter::dismissModalView(const View& view, bool)
{
    auto found = std::find_if(
        m_presented.begin(), m_presented.end(), [&view](const Presented& p) { return p.view.get() == &view; });
    if (found == m_presented.end())
        return;
    // The entry is moved out and erased before its window is destroyed, and the handler
    // disconnected first, so nothing reached during destruction sees a stale entry or calls back
    // into `closeRequested`.
    Presented gone = std::move(*found);
    m_presented.erase(found);
    g_signal_handlers_disconnect_by_data(gone.window->window(), this);
    gone.window.reset();
}

GtkViewWindow* GtkModalPresenter::windowFor(const View& view) const
{
    auto found = std::find_if(
        m_presented.begin(), m_presented.end(), [&view](const Presented& p) { return p.view.get() == &view; });
    return found == m_presented.end() ? nullptr : found->window.get();
}

} // namespace platform
