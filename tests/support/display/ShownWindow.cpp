// SPDX-License-Identifier: MIT
#include "support/display/ShownWindow.h"

#include <X11/extensions/Xcomposite.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace platform::test {

namespace {

constexpr const char* kKeptKey = "trellis-test-kept-pixels";

GdkWindow* toplevelWindow(GtkWidget* window)
{
    GtkWidget* toplevel = window ? gtk_widget_get_toplevel(window) : nullptr;
    return toplevel ? gtk_widget_get_window(toplevel) : nullptr;
}

} // namespace

void keepShownPixels(GtkWidget* window)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || !GDK_IS_X11_WINDOW(surface) || g_object_get_data(G_OBJECT(surface), kKeptKey))
        return;
    GdkDisplay* display = gdk_window_get_display(surface);
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(GDK_DISPLAY_XDISPLAY(display), &event, &error))
        return;
    gdk_x11_display_error_trap_push(display);
    XCompositeRedirectWindow(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), CompositeRedirectAutomatic);
    if (gdk_x11_display_error_trap_pop(display) == 0)
        g_object_set_data(G_OBJECT(surface), kKeptKey, GINT_TO_POINTER(1));
    // What lay over the window before is not the window's: it draws anew.
    gtk_widget_queue_draw(gtk_widget_get_toplevel(window));
}

GdkPixbuf* readShownArea(GtkWidget* window, int x, int y, int width, int height)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || width <= 0 || height <= 0)
        return nullptr;
    keepShownPixels(window);
    return gdk_pixbuf_get_from_window(surface, x, y, width, height);
}

ShownPixel readShownPixel(GtkWidget* window, int x, int y)
{
    GdkPixbuf* area = readShownArea(window, x, y, 1, 1);
    if (!area)
        return {};
    const guchar* p = gdk_pixbuf_get_pixels(area);
    ShownPixel pixel { p[0], p[1], p[2] };
    g_object_unref(area);
    return pixel;
}

ShownPixel readServerPixel(GtkWidget* window, int x, int y)
{
    GdkWindow* surface = toplevelWindow(window);
    if (!surface || !GDK_IS_X11_WINDOW(surface))
        return {};
    keepShownPixels(window);
    GdkDisplay* display = gdk_window_get_display(surface);
    gdk_x11_display_error_trap_push(display);
    XImage* image
        = XGetImage(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), x, y, 1, 1, AllPlanes, ZPixmap);
    ShownPixel pixel;
    if (image) {
        const unsigned long value = XGetPixel(image, 0, 0);
        pixel = { int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff) };
        XDestroyImage(image);
    }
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
    XSync(display, False);
}

} // namespace platform::test
