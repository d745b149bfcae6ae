// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <chrono>
#include <gtk/gtk.h>

namespace platform::test {
namespace {

// Work that keeps posting itself (the command queue's slices) must let the
// window draw between slices.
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
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    bool done = false;
    int slices = 0;
    std::function<void()> slice = [&] {
        ++slices;
        if (std::chrono::steady_clock::now() >= end) {
            done = true;
            return;
        }
        m_loop->post(slice);
    };
    m_loop->post(slice);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    gtk_widget_remove_tick_callback(m_window->window(), tick);
    std::printf("in 1 s of self-posting work: %d slices, %d frames\n", slices, frames);
    EXPECT_GE(frames, 10);
    EXPECT_GT(slices, 100);
}

} // namespace
} // namespace platform::test
