// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace platform {

enum class TextAlignment { Left, Center, Right };

// A view that shows one text (UTF-8) in its frame, vertically centred;
// lines past `numberOfLines` (0: no limit) are cut. Main thread only.
class Label : public View {
public:
    static std::shared_ptr<Label> create(Rect frame = {}, std::string text = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    Color textColor() const { return m_textColor; }
    void setTextColor(Color color);
    // Points.
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);

protected:
    Label(Rect frame, std::string text);

private:
    std::string m_text;
    Color m_textColor { Color::black() };
    double m_fontSize { 17 };
    TextAlignment m_alignment { TextAlignment::Left };
    int m_numberOfLines { 1 };
};

} // namespace platform
