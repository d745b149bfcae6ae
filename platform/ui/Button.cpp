// SPDX-License-Identifier: MIT
#include "platform/ui/Button.h"

namespace platform {

// Holds a button's title, title colour, font size and enabled flag, calling didChange only when
// one of them really changes, and runs its action on a tap. create hands the button out in a
// shared_ptr, which sendAction's shared_from_this needs.
std::shared_ptr<Button> Button::create(Rect frame, std::string title)
{
    return std::shared_ptr<Button>(new Button(frame, std::move(title)));
}

Button::Button(Rect frame, std::string title)
    : View(frame)
    , m_title(std::move(title))
{
    setOpaque(false);
}

void Button::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    didChange();
}

void Button::setTitleColor(Color color)
{
    if (color == m_titleColor)
        return;
    m_titleColor = color;
    didChange();
}

void Button::setFontSize(double size)
{
    // The negated test also turns away NaN, zero and negatives, so the size stays positive.
    if (!(size > 0) || size == m_fontSize)
        return;
    m_fontSize = size;
    didChange();
}

void Button::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    didChange();
}

bool Button::sendAction()
{
    // Disabled, not taking touches or without an action: nothing runs and false is answered.
    if (!m_enabled || !isUserInteractionEnabled() || !m_action)
        return false;
    // Holds the button alive even if the action drops its last other owner.
    auto keepAlive = shared_from_this();
    auto action = m_action; // the action may replace itself
    action();
    return true;
}

} // namespace platform
