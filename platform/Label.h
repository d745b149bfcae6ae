// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <memory>
#include <string>

namespace platform {

// One line of text (temporary stand-in until the shared label lands).
class Label final : public View {
public:
    static std::shared_ptr<Label> create(Rect frame = {}) { return std::shared_ptr<Label>(new Label(frame)); }
    const std::string& text() const { return m_text; }
    void setText(std::string text)
    {
        m_text = std::move(text);
        didChange();
    }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color)
    {
        m_textColor = color;
        didChange();
    }

private:
    explicit Label(Rect frame)
        : View(frame)
    {
    }
    std::string m_text;
    Color m_textColor { Color::black() };
};

} // namespace platform
