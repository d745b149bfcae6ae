// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A push button with a title. A tap (the window's click, or a test's
// `sendAction`) runs its action while it is enabled and takes touches.
// Main thread only.
class Button : public View {
public:
    static std::shared_ptr<Button> create(Rect frame = {}, std::string title = {});

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    // The tint the title shows in (a disabled button shows it faded).
    Color titleColor() const { return m_titleColor; }
    void setTitleColor(Color color);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Replaces the action. It may drop the button; the button stays alive
    // while the action runs.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // A tap: runs the action when enabled and taking touches; answers
    // whether it ran.
    bool sendAction();

protected:
    Button(Rect frame, std::string title);

private:
    std::string m_title;
    Color m_titleColor { 0, 0.478, 1, 1 };
    double m_fontSize { 17 };
    bool m_enabled { true };
    std::function<void()> m_action;
};

} // namespace platform
