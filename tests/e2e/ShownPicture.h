// SPDX-License-Identifier: MIT
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace trellis::test {

struct Pixel {
    int red, green, blue;
};

// What the X display shows of a top-level window now: its area of the
// screen's framebuffer, read from the root window, so a widget that is
// misplaced, undrawn or covered shows as the user would see it (an engine's
// own snapshot draws the page even where the window shows something else).
class ShownPicture {
public:
    explicit ShownPicture(GtkWidget* window);
    ~ShownPicture();
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;

    bool valid() const { return m_pixbuf; }
    int width() const;
    int height() const;
    // The pixel at (x, y) of the window; {-1, -1, -1} outside or without a picture.
    Pixel at(int x, int y) const;
    // Keeps the picture for a person to look at: NAME.png in the folder
    // TRELLIS_TEST_SCREENSHOTS names, when it is set.
    void keep(const std::string& name) const;

private:
    GdkPixbuf* m_pixbuf { nullptr };
};

// Each channel within 12 of the wanted colour's.
::testing::AssertionResult near(Pixel pixel, Pixel wanted);

// A colour the display should show at a point of a window.
struct ShownPoint {
    int x, y;
    Pixel wanted;
};

// Reads the display until it shows every wanted colour at its point of the
// top-level window (the toolkit and the engine draw on later turns of the
// loop), up to `seconds`; keeps the last picture as NAME.
::testing::AssertionResult waitUntilShown(
    GtkWidget* window, const std::vector<ShownPoint>& points, const std::string& name, double seconds = 20);

// Saves a picture as NAME.png in the folder TRELLIS_TEST_SCREENSHOTS names
// (made when missing); nothing when it is not set or `pixbuf` is null.
void keepScreenshot(GdkPixbuf* pixbuf, const std::string& name);

} // namespace trellis::test
