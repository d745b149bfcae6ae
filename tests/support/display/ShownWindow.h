// SPDX-License-Identifier: MIT
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace platform::test {

// What a window shows, read back from the X server (never from an engine's
// snapshot). Tests run side by side on one display, where a new window of
// another test may lie over this one: the server is asked to keep the
// window's own pixels (X Composite, automatic redirection), so a read gives
// what the window shows even where another window covers it. The server
// still puts it on screen as before. Main thread; GTK on X11.

// Keeps the toplevel's pixels from now on (again: nothing) and has the
// window drawn anew. Call it once the window is shown.
void keepShownPixels(GtkWidget* window);

// The window's pixels in the area (window coordinates), kept as above;
// null when they cannot be read. The caller owns the result. (A window not
// kept before is kept from now on: the first read may still show what lay
// over it, until it has drawn anew.)
GdkPixbuf* readShownArea(GtkWidget* window, int x, int y, int width, int height);

struct ShownPixel {
    int red { -1 };
    int green { -1 };
    int blue { -1 };
    bool operator==(const ShownPixel&) const = default;
    bool isBlack() const { return red == 0 && green == 0 && blue == 0; }
};
// One pixel; -1s when it cannot be read.
ShownPixel readShownPixel(GtkWidget* window, int x, int y);

// What the X server holds for one pixel of the window now, asked directly
// (no toolkit in between: the server's size counts, not the toolkit's).
ShownPixel readServerPixel(GtkWidget* window, int x, int y);

// Resizes the toplevel on the server at once, as the window manager does
// for a user, before the toolkit has heard of it or painted anything.
void resizeOnTheServer(GtkWidget* window, int width, int height);

} // namespace platform::test
