// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace platform::test {

// What a window shows, read back from the X server, never from an engine's
// snapshot (which draws the page even where the window shows something
// else), so a widget that is misplaced, undrawn or covered by another of the
// window's widgets shows as the user sees it. The server is asked to keep the
// toplevel's own pixels (X Composite, automatic redirection) and still puts
// them on screen as before: a read gives what the window shows even where
// another window lies over it. Coordinates are the toplevel's. Main thread;
// GTK on X11.
//
// Each read is a round trip to the server that copies the area: read only
// the area a check judges, and not at every turn of the loop (a test that
// read whole windows at every turn starved the engine of its frames).

struct ShownPixel {
    int red { -1 };
    int green { -1 };
    int blue { -1 };
    bool operator==(const ShownPixel&) const = default;
    bool isBlack() const { return red == 0 && green == 0 && blue == 0; }
};

// Each channel within 12 of the wanted colour's.
::testing::AssertionResult near(ShownPixel pixel, ShownPixel wanted);

// An area of what a window shows now.
class ShownArea {
public:
    // The area (x, y, width, height) of the window.
    ShownArea(GtkWidget* window, int x, int y, int width, int height);
    ~ShownArea();
    ShownArea(const ShownArea&) = delete;
    ShownArea& operator=(const ShownArea&) = delete;

    bool valid() const { return m_pixbuf; }
    int width() const;
    int height() const;
    // The pixel at (x, y) of the area; -1s outside it or when it could not be read.
    ShownPixel at(int x, int y) const;
    // Keeps the area for a person to look at (see `keepShownWindow`).
    void keep(const std::string& name) const;

private:
    GdkPixbuf* m_pixbuf { nullptr };
};

// Keeps the toplevel's pixels from now on (again: nothing) and has the
// window drawn anew. Call it once the window is shown. (A window not kept
// before is kept from its first read on: that read may still show what lay
// over it, until it has drawn anew.)
void keepShownPixels(GtkWidget* window);

// One pixel; -1s when it cannot be read.
ShownPixel readShownPixel(GtkWidget* window, int x, int y);

// What the X server holds for one pixel of the window now, asked directly
// (no toolkit in between: the server's size counts, not the toolkit's).
ShownPixel readServerPixel(GtkWidget* window, int x, int y);

// Resizes the toplevel on the server at once, as the window manager does
// for a user, before the toolkit has heard of it or painted anything.
void resizeOnTheServer(GtkWidget* window, int width, int height);

// A colour the window should show at a point.
struct ShownPoint {
    int x, y;
    ShownPixel wanted;
};

// Reads the points (and only them) every 100 ms, letting the main loop run in
// between (the toolkit and the engine draw on later turns), until the window
// shows every wanted colour, up to `seconds`; keeps the whole window as NAME
// once at the end (see `keepShownWindow`). Says which point showed what.
::testing::AssertionResult waitUntilShown(
    GtkWidget* window, const std::vector<ShownPoint>& points, const std::string& name, double seconds = 20);

// Keeps what the whole window shows now for a person to look at: NAME.png in
// the folder TRELLIS_TEST_SCREENSHOTS names (made when missing). Reads
// nothing when the variable is not set.
void keepShownWindow(GtkWidget* window, const std::string& name);

} // namespace platform::test
