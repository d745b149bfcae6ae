// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Temporary stand-in (same interface as the shared button).
class Button : public View {
public:
    // sendAction calls shared_from_this, which needs the button owned by a shared_ptr, so buttons
    // are made here; the title defaults to empty.
    static std::shared_ptr<Button> create(Rect frame = {}, std::string title = {})
    {
        return std::shared_ptr<Button>(new Button(frame, std::move(title)));
    }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title)
    {
        m_title = std::move(title);
        didChange();
    }
    Color titleColor() const { return m_titleColor; }
    void setTitleColor(Color color)
    {
        m_titleColor = color;
        didChange();
    }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        didChange();
    }
    // Unlike the other setters, setAction calls no didChange.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // Answers false without running anything when the button is disabled, when user interaction is
    // off or when no action is set.
    bool sendAction()
    {
        if (!m_enabled || !isUserInteractionEnabled() || !m_action)
            return false;
        // keep holds the button alive and action is a copy of the function, so the action may drop
        // the last owner of the button or replace m_action through setAction while it runs.
        auto keep = shared_from_this();
        auto action = m_action;
        action();
        return true;
    }

protected:
    Button(Rect frame, std::string title)
        : View(frame)
        , m_title(std::move(title))
    {
    }

private:
    std::string m_title;
    Color m_titleColor { 0, 0.478, 1, 1 };
    bool m_enabled { true };
    std::function<void()> m_action;
};

}  // namespace platform
