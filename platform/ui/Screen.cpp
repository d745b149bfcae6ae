// SPDX-License-Identifier: MIT
#include "platform/ui/Screen.h"

namespace platform {

Screen::Screen(Rect bounds, double scale, std::optional<UserInterfaceIdiom> idiom)
    : m_bounds(bounds)
    , m_scale(scale > 0 ? scale : 1)
    , m_idiom(idiom)
{
}

void Screen::setBounds(Rect bounds)
{
    // Equal bounds return before notifying, so observers hear only real changes.
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    m_observers.notify();
}

Rect Screen::interfaceBounds() const
{
    // In landscape the width and height swap, e.g. bounds of 320x480 give interface bounds of
    // 480x320.
    if (isLandscapeOrientation(m_orientation))
        return makeRect(0, 0, m_bounds.height(), m_bounds.width());
    return makeRect(0, 0, m_bounds.width(), m_bounds.height());
}

void Screen::setScale(double scale)
{
    if (!(scale > 0) || scale == m_scale)
        return;
    m_scale = scale;
    m_observers.notify();
}

void Screen::setInterfaceOrientation(int orientation)
{
    // Numbers outside 1-4 and a repeat of the current orientation both return without notifying.
    if (orientation < InterfaceOrientationPortrait || orientation > InterfaceOrientationLandscapeLeft
        || orientation == m_orientation)
        return;
    m_orientation = orientation;
    m_observers.notify();
}

void Screen::setInterfaceSize(double width, double height)
{
    // Negative or NaN sizes are ignored; a size of zero is accepted.
    if (!(width >= 0) || !(height >= 0))
        return;
    const bool landscape = width > height;
    int orientation = m_orientation;
    // The orientation changes only when the aspect disagrees with it: LandscapeLeft stays at
    // 800x600, while a square 500x500 counts as portrait and turns a landscape orientation into
    // Portrait.
    if (landscape != isLandscapeOrientation(orientation))
        orientation = landscape ? InterfaceOrientationLandscapeRight : InterfaceOrientationPortrait;
    // `bounds` stay upright: a landscape interface has them turned.
    Rect bounds = landscape ? makeRect(0, 0, height, width) : makeRect(0, 0, width, height);
    // An 800x600 window stores bounds of 600x800 with LandscapeRight; bounds and orientation are
    // stored together so that observers hear a single notification.
    if (bounds == m_bounds && orientation == m_orientation)
        return;
    m_bounds = bounds;
    m_orientation = orientation;
    m_observers.notify();
}

} // namespace platform
