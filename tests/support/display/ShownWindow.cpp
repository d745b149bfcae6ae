// SPDX-License-Identifier: MIT
#include "support/display/ShownWindow.h"

#include <X11/extensions/Xcomposite.h>
#include <cstdlib>
#include <filesystem>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace platform::test {

namespace {

// Set on a GdkWindow once it has been redirected, so keepShownPixels redirects each window at most
// once.
constexpr const char* kKeptKey = "trellis-test-kept-pixels";

GdkWindow* toplevelWindow(GtkWidget* window)
{
    // Pixels are always read from the toplevel's GdkWindow; null when there is no widget or it has
    // no window yet.
    GtkWidget* toplevel = window ? gtk_widget_get_toplevel(window) : nullptr;
    return toplevel ? gtk_widget_get_window(toplevel) : nullptr;
}

// The window's pixels in the area, kept as above; null when they cannot be read.
GdkPixbuf* readArea(GtkWidget* window, int x, int y, int width, int height)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || width <= 0 || height <= 0)
        return nullptr;
    // The window is redirected before the read, so parts covered by other windows read as the
    // window's own pixels.
    keepShownPixels(window);
    // The pixbuf is new and belongs to the caller; ShownArea releases it in its destructor.
    return gdk_pixbuf_get_from_window(surface, x, y, width, height);
}

ShownPixel pixelOf(GdkPixbuf* pixbuf, int x, int y)
{
    // No pixbuf or a point outside it answers the default ShownPixel.
    if (!pixbuf || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pixbuf) || y >= gdk_pixbuf_get_height(pixbuf))
        return {};
    // The pixel's bytes start at y rows of rowstride plus x pixels of n_channels: with a rowstride
    // of 40 and 4 channels, (2, 1) starts at byte 48; only the first three bytes, red, green and
    // blue, are read.
    const guchar* p
        = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf);
    return { p[0], p[1], p[2] };
}

const char* screenshotFolder()
{
    const char* folder = std::getenv("TRELLIS_TEST_SCREENSHOTS");
    // An unset and an empty variable both mean no screenshots are kept.
    return folder && *folder ? folder : nullptr;
}

void keepScreenshot(GdkPixbuf* pixbuf, const std::string& name)
{
    const char* folder = screenshotFolder();
    if (!pixbuf || !folder)
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto file = std::filesystem::path(folder) / (name + ".png");
    // Save errors are not reported; a screenshot that cannot be written is simply missing.
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
}

} // namespace

::testing::AssertionResult near(ShownPixel pixel, ShownPixel wanted)
{
    // Each channel may differ by at most 12: (100, 100, 100) is near (110, 90, 112) but not near
    // (113, 100, 100).
    if (std::abs(pixel.red - wanted.red) <= 12 && std::abs(pixel.green - wanted.green) <= 12
        && std::abs(pixel.blue - wanted.blue) <= 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pixel.red << ", " << pixel.green << ", " << pixel.blue
                                         << "), wanted (" << wanted.red << ", " << wanted.green << ", " << wanted.blue
                                         << ")";
}

ShownArea::ShownArea(GtkWidget* window, int x, int y, int width, int height)
    : m_pixbuf(readArea(window, x, y, width, height))
{
}

ShownArea::~ShownArea()
{
    if (m_pixbuf)
        g_object_unref(m_pixbuf);
}

int ShownArea::width() const
{
    return m_pixbuf ? gdk_pixbuf_get_width(m_pixbuf) : 0;
}

int ShownArea::height() const
{
    return m_pixbuf ? gdk_pixbuf_get_height(m_pixbuf) : 0;
}

ShownPixel ShownArea::at(int x, int y) const
{
    return pixelOf(m_pixbuf, x, y);
}

void ShownArea::keep(const std::string& name) const
{
    keepScreenshot(m_pixbuf, name);
}

void keepShownPixels(GtkWidget* window)
{
    GdkWindow* surface = toplevelWindow(window);
    // Only X11 windows are redirected, and each only once.
    if (!surface || !GDK_IS_X11_WINDOW(surface) || g_object_get_data(G_OBJECT(surface), kKeptKey))
        return;
    GdkDisplay* display = gdk_window_get_display(surface);
    int event = 0, error = 0;
    // Without the Composite extension nothing is redirected, and reads see whatever the screen
    // shows there.
    if (!XCompositeQueryExtension(GDK_DISPLAY_XDISPLAY(display), &event, &error))
        return;
    // The error trap catches an X error from the redirect, and the window is marked only when none
    // came, so a failed redirect is tried again at the next read.
    gdk_x11_display_error_trap_push(display);
    XCompositeRedirectWindow(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), CompositeRedirectAutomatic);
    if (gdk_x11_display_error_trap_pop(display) == 0)
        g_object_set_data(G_OBJECT(surface), kKeptKey, GINT_TO_POINTER(1));
    // What lay over the window before is not the window's: it draws anew.
    gtk_widget_queue_draw(gtk_widget_get_toplevel(window));
}

ShownPixel readShownPixel(GtkWidget* window, int x, int y)
{
    // A one-pixel area at (x, y), whose only pixel is (0, 0).
    return ShownArea(window, x, y, 1, 1).at(0, 0);
}

ShownPixel readServerPixel(GtkWidget* window, int x, int y)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || !GDK_IS_X11_WINDOW(surface))
        return {};
    keepShownPixels(window);
    GdkDisplay* display = gdk_window_get_display(surface);
    gdk_x11_display_error_trap_push(display);
    // XGetImage reads the X server's copy of the window; the pixel value is split as 0xRRGGBB, so
    // 0x336699 gives (0x33, 0x66, 0x99).
    XImage* image = XGetImage(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), x, y, 1, 1, AllPlanes, ZPixmap);
    ShownPixel pixel;
    if (image) {
        const unsigned long value = XGetPixel(image, 0, 0);
        pixel = { int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff) };
        XDestroyImage(image);
    }
    // Errors are dropped: a failed read leaves the default pixel.
    gdk_x11_display_error_trap_pop_ignored(display);
    return pixel;
}

void resizeOnTheServer(GtkWidget* window, int width, int height)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || !GDK_IS_X11_WINDOW(surface))
        return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
    XResizeWindow(display, GDK_WINDOW_XID(surface), static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync waits until the server has processed the resize before returning.
    XSync(display, False);
}

::testing::AssertionResult waitUntilShown(
    GtkWidget* window, const std::vector<ShownPoint>& points, const std::string& name, double seconds)
{
    // Wait lives on this stack frame and both timeouts hold its address, so each source still
    // alive is removed below before the frame ends.
    struct Wait {
        GtkWidget* window;
        const std::vector<ShownPoint>& points;
        ::testing::AssertionResult last { ::testing::AssertionFailure() << "the window was not read" };
        bool shown { false };
        bool expired { false };

        // Reads each point once; answers whether all show their colour.
        bool look()
        {
            for (const auto& point : points) {
                const ShownPixel pixel = readShownPixel(window, point.x, point.y);
                auto near = platform::test::near(pixel, point.wanted);
                // A pixel with a negative red counts as a window that could not be read, with its
                // own message instead of a colour comparison.
                if (pixel.red < 0)
                    near = ::testing::AssertionFailure() << "the window could not be read";
                if (!near) {
                    last = ::testing::AssertionFailure()
                        << "at (" << point.x << ", " << point.y << ") " << near.message();
                    return false;
                }
            }
            last = ::testing::AssertionSuccess();
            // The assignment's value is true, which ends the looks.
            return shown = true;
        }
    } wait { window, points };

    // Each look is a round trip to the server per point; between looks the
    // loop (and the engine's frames) runs freely.
    guint looks = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            // The source removes itself once every point shows its colour, and otherwise looks
            // again 100 ms later.
            return static_cast<Wait*>(data)->look() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        &wait);
    guint watchdog = g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->expired = true;
            return G_SOURCE_REMOVE;
        },
        &wait);
    // Each iteration blocks until some source fires, so the loop ends at the first successful look
    // or when the watchdog fires.
    while (!wait.shown && !wait.expired)
        g_main_context_iteration(nullptr, TRUE);
    // A source that returned G_SOURCE_REMOVE is already gone, so only the one that did not fire to
    // its end is removed.
    if (!wait.shown)
        g_source_remove(looks);
    if (!wait.expired)
        g_source_remove(watchdog);
    // The window is kept whether or not it showed its colours, and only when a screenshot folder
    // is set.
    keepShownWindow(window, name);
    return wait.last;
}

void keepShownWindow(GtkWidget* window, const std::string& name)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || !screenshotFolder())
        return;
    // The whole toplevel, from (0, 0) at its current size.
    ShownArea(window, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface)).keep(name);
}

} // namespace platform::test
