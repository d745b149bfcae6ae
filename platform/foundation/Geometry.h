// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

struct Point {
    double x { 0 };
    double y { 0 };
    // Defaulted equality compares members exactly as doubles, with no tolerance.
    bool operator==(const Point&) const = default;
};

struct Size {
    double width { 0 };
    double height { 0 };
    bool operator==(const Size&) const = default;
};

// Edges come from origin plus size with no normalizing: makeRect(10, 20, 30, 40) has maxX 40 and
// maxY 60, and a negative width puts maxX left of x.
struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
};

inline Rect makeRect(double x, double y, double width, double height) { return Rect { { x, y }, { width, height } }; }

// Channels use a scale where 1 is full, as black() and white() show; a default-constructed Color
// equals clear().
struct Color {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 0 };  // 0: clear
    bool operator==(const Color&) const = default;

    static Color black() { return { 0, 0, 0, 1 }; }
    static Color white() { return { 1, 1, 1, 1 }; }
    static Color clear() { return {}; }
};

}  // namespace platform
