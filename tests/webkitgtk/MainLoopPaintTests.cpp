// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <functional>
#include <gtk/gtk.h>

namespace platform::test {
namespace {

// Work that keeps posting itself (the command queue's slices) must let the
// window draw between slices: the work goes on until the window has drawn
// ten frames meanwhile (a loop that starved drawing would never get there;
// the watchdog ends it).
TEST_F(WebKitGtkTest, SelfRepostingTaskLetsTheWindowPaint)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    int frames = 0;
    guint tick = gtk_widget_add_tick_callback(
        m_window->window(),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    bool done = false;
    int slices = 0;
    std::function<void()> slice = [&] {
        ++slices;
        if (frames >= 10) {
            done = true;
            return;
        }
        m_loop->post(slice);
    };
    m_loop->post(slice);
    const bool drew = spinUntil([&] { return done; });
    gtk_widget_remove_tick_callback(m_window->window(), tick);
    EXPECT_TRUE(drew) << "while the work went on, the window drew " << frames << " frames in " << slices
                      << " slices";
    // The work went on between the frames, not only once they were drawn.
    EXPECT_GT(slices, frames);
}

} // namespace
} // namespace platform::test
