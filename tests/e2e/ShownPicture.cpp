// SPDX-License-Identifier: MIT
#include "ShownPicture.h"

#include "AppRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace trellis::test {

ShownPicture::ShownPicture(GtkWidget* window)
{
    // Leaves m_pixbuf null, so valid() is false, when the widget has no GdkWindow yet or when its
    // origin lies off the top or left edge of the screen.
    GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
    if (!surface)
        return;
    // Waits until the X server has handled every request sent so far, such as a just-mapped or
    // moved window, before the origin and the pixels are read.
    gdk_display_sync(gdk_window_get_display(surface));
    int x = 0, y = 0;
    // The origin is in screen coordinates. For example, a 1920x1080 window at (100, 50) on a
    // 1024x768 screen is cut to right 1024 and bottom 768, giving a 924x718 picture.
    gdk_window_get_origin(surface, &x, &y);
    GdkWindow* root = gdk_get_default_root_window();
    // Only the part of the window that is on the screen.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + gdk_window_get_width(surface), gdk_window_get_width(root));
    const int bottom = std::min(y + gdk_window_get_height(surface), gdk_window_get_height(root));
    // A window past the top or left edge is refused rather than cut, so pixel (0, 0) of the
    // picture is always the window's (0, 0). Past the right or bottom edge it is cut, so width()
    // and height() can be smaller than the window.
    if (right <= left || bottom <= top || left != x || top != y)
        return;
    // The picture is read from the root window, so any window covering this one shows in it. The
    // new pixbuf belongs to this object and is released in the destructor.
    m_pixbuf = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
}

ShownPicture::~ShownPicture()
{
    if (m_pixbuf)
        g_object_unref(m_pixbuf);
}

int ShownPicture::width() const
{
    return m_pixbuf ? gdk_pixbuf_get_width(m_pixbuf) : 0;
}

int ShownPicture::height() const
{
    return m_pixbuf ? gdk_pixbuf_get_height(m_pixbuf) : 0;
}

Pixel ShownPicture::at(int x, int y) const
{
    // The -1 channels let a caller tell a missing pixel from black, as the composer test does with
    // its red >= 0 check.
    if (!m_pixbuf || x < 0 || y < 0 || x >= width() || y >= height())
        return { -1, -1, -1 };
    // Rows are rowstride bytes apart and each pixel takes n_channels bytes, of which only the
    // first three are read. With stride 300 and 4 channels, (2, 1) starts at byte 308.
    const guchar* p = gdk_pixbuf_get_pixels(m_pixbuf) + y * gdk_pixbuf_get_rowstride(m_pixbuf)
        + x * gdk_pixbuf_get_n_channels(m_pixbuf);
    return { p[0], p[1], p[2] };
}

void ShownPicture::keep(const std::string& name) const
{
    keepScreenshot(m_pixbuf, name);
}

::testing::AssertionResult near(Pixel pixel, Pixel wanted)
{
    // For example, (5, 120, 10) is near (0, 128, 0), but (0, 128, 13) is not.
    if (std::abs(pixel.red - wanted.red) <= 12 && std::abs(pixel.green - wanted.green) <= 12
        && std::abs(pixel.blue - wanted.blue) <= 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pixel.red << ", " << pixel.green << ", " << pixel.blue
                                         << "), wanted (" << wanted.red << ", " << wanted.green << ", " << wanted.blue
                                         << ")";
}

::testing::AssertionResult waitUntilShown(
    GtkWidget* window, const std::vector<ShownPoint>& points, const std::string& name, double seconds)
{
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "the window could not be read";
    // Reading the display takes a while: look every 100 ms, and let the loop
    // (and the engine's frames) run in between.
    auto nextLook = std::chrono::steady_clock::now();
    spinUntil(
        [&] {
            // Returning false without reading lets spinUntil keep turning the loop until 100 ms
            // have passed since the last read.
            if (std::chrono::steady_clock::now() < nextLook)
                return false;
            nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            ShownPicture shot(window);
            // An unreadable window is tried again, and last keeps its earlier message.
            if (!shot.valid())
                return false;
            last = ::testing::AssertionSuccess();
            for (const auto& point : points) {
                if (auto shown = near(shot.at(point.x, point.y), point.wanted); !shown) {
                    last = ::testing::AssertionFailure() << "at (" << point.x << ", " << point.y << ") "
                                                         << shown.message();
                    break;
                }
            }
            if (last)
                shot.keep(name);
            return bool(last);
        },
        seconds);
    // On timeout a fresh picture is taken and kept, showing the state at the failure.
    if (!last)
        ShownPicture(window).keep(name);
    return last;
}

void keepScreenshot(GdkPixbuf* pixbuf, const std::string& name)
{
    const char* folder = std::getenv("TRELLIS_TEST_SCREENSHOTS");
    if (!pixbuf || !folder || !*folder)
        return;
    // The error_code overload reports a failure to make the folder without throwing.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto file = std::filesystem::path(folder) / (name + ".png");
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
}

} // namespace trellis::test
