// SPDX-License-Identifier: MIT
#include "platform/ui/ActivityIndicatorView.h"

namespace platform {

// Builds spinners whose frame size follows their style and keeps their style, animation and hiding
// state, calling didChange only when a setter really changes a value. create hands the view out
// through the protected constructor in a shared_ptr.
std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorStyle style)
{
    return std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect { {}, sizeForStyle(style) })
    , m_style(style)
{
    setOpaque(false);
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle style)
{
    return style == ActivityIndicatorStyle::WhiteLarge ? Size { 37, 37 } : Size { 20, 20 };
}

Color ActivityIndicatorView::colorForStyle(ActivityIndicatorStyle style)
{
    return style == ActivityIndicatorStyle::Gray ? Color { 0.5, 0.5, 0.5, 1 } : Color::white();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style)
{
    // An unchanged style returns here, so neither the frame nor didChange is touched.
    if (style == m_style)
        return;
    m_style = style;
    Point centre = center();
    Size size = sizeForStyle(style);
    // The frame is rebuilt around the old centre: a White spinner centred at (100, 100) switched
    // to WhiteLarge gets (81.5, 81.5, 37, 37).
    setFrame(makeRect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height));
    didChange();
}

void ActivityIndicatorView::startAnimating()
{
    // Repeated starts or stops return early and signal no change.
    if (m_animating)
        return;
    m_animating = true;
    didChange();
}

void ActivityIndicatorView::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    didChange();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    if (hides == m_hidesWhenStopped)
        return;
    m_hidesWhenStopped = hides;
    didChange();
}

} // namespace platform
