// SPDX-License-Identifier: MIT
#include "platform/ui/Label.h"

#include <algorithm>

namespace platform {

std::shared_ptr<Label> Label::create(Rect frame, std::string text)
{
    return std::shared_ptr<Label>(new Label(frame, std::move(text)));
}

Label::Label(Rect frame, std::string text)
    : View(frame)
    , m_text(std::move(text))
{
    setOpaque(false);
}

void Label::setText(std::string text)
{
    // Each setter returns before didChange when the value is unchanged, so didChange runs only on
    // a real change.
    if (text == m_text)
        return;
    m_text = std::move(text);
    didChange();
}

void Label::setTextColor(Color color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    didChange();
}

void Label::setFontSize(double size)
{
    // The negated test rejects zero, negative and NaN sizes, keeping the old size.
    if (!(size > 0) || size == m_fontSize)
        return;
    m_fontSize = size;
    didChange();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    didChange();
}

void Label::setNumberOfLines(int lines)
{
    // Negative counts clamp to 0, the no-limit value, e.g. -3 is stored as 0 and counts as
    // unchanged when the limit is already 0.
    lines = std::max(0, lines);
    if (lines == m_numberOfLines)
        return;
    m_numberOfLines = lines;
    didChange();
}

} // namespace platform
