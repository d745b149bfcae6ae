// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <gtk/gtk.h>

namespace platform::test {
namespace {

// Runs the main context for `seconds` (frames are drawn meanwhile).
void spinFor(double seconds)
{
    bool over = false;
    guint timer = g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    spinUntil([&] { return over; }, seconds + 5);
    if (!over)
        g_source_remove(timer);
}

GtkAllocation allocationOf(GtkWidget* widget)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    return allocation;
}

// The window follows the tree when it changes, by itself, and leaves the
// widgets alone while nothing changes (no per-frame work, no resizes).
TEST_F(WebKitGtkTest, WindowSyncsOnChangeAndTouchesOnlyWhatChanged)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    auto strip = View::create(makeRect(0, 200, 320, 40));
    strip->setBackgroundColor(Color { 0, 1, 0, 1 });
    m_window->root()->addSubview(strip);
    GtkWidget* stripBox = nullptr;
    // The added view appears without anyone calling sync.
    ASSERT_TRUE(spinUntil([&] {
        // The window holds an overlay (for the status bar) over the root view's box.
        GtkWidget* rootBox = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(m_window->window()))));
        GList* children = gtk_container_get_children(GTK_CONTAINER(rootBox));
        if (g_list_length(children) == 2)
            stripBox = GTK_WIDGET(g_list_last(children)->data);
        g_list_free(children);
        return stripBox && allocationOf(stripBox).y == 200;
    }));

    // Idle, and changes that change nothing: no widget is touched.
    unsigned long updates = m_window->widgetUpdates();
    int allocations = 0;
    GtkWidget* rootBox = gtk_widget_get_parent(stripBox);
    gulong handler = g_signal_connect(rootBox, "size-allocate",
        G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) { ++*static_cast<int*>(data); }), &allocations);
    spinFor(0.3);
    EXPECT_EQ(allocations, 0); // nothing queued a resize while idle
    strip->setFrame(strip->frame());
    strip->setBackgroundColor(Color { 0, 1, 0, 1 });
    m_window->root()->setAlpha(1.0);
    m_window->sync();
    spinFor(0.2);
    EXPECT_EQ(m_window->widgetUpdates(), updates);
    EXPECT_EQ(allocations, 0);
    g_signal_handler_disconnect(rootBox, handler);

    // Moving the strip moves its box once; the web view's box is left alone.
    strip->setFrame(makeRect(0, 150, 320, 40));
    ASSERT_TRUE(spinUntil([&] { return allocationOf(stripBox).y == 150; }));
    EXPECT_EQ(m_window->widgetUpdates(), updates + 1);

    // Hiding, then removing: one change each.
    strip->setHidden(true);
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(stripBox); }));
    EXPECT_EQ(m_window->widgetUpdates(), updates + 2);
    g_object_ref(stripBox);
    strip->removeFromSuperview();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_parent(stripBox) == nullptr; }));
    g_object_unref(stripBox);
}

} // namespace
} // namespace platform::test
