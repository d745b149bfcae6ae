// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <memory>
#include <string>

namespace platform {

// Temporary stand-in (same interface as the shared label).
class Label : public View {
public:
    // The constructor is protected, so labels are made here and owned by a shared_ptr; the text
    // defaults to empty.
    static std::shared_ptr<Label> create(Rect frame = {}, std::string text = {})
    {
        return std::shared_ptr<Label>(new Label(frame, std::move(text)));
    }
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
    // Unlike setText and setTextColor, this setter calls no didChange, so a size change alone is
    // not announced.
    void setFontSize(double size) { m_fontSize = size; }
    double fontSize() const { return m_fontSize; }

protected:
    Label(Rect frame, std::string text)
        : View(frame)
        , m_text(std::move(text))
    {
    }

private:
    std::string m_text;
    Color m_textColor { Color::black() };
    // Text starts black at size 17.
    double m_fontSize { 17 };
};

}  // namespace platform
