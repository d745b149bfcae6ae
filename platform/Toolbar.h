// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One item of a toolbar: a button (the system's "Done" item, or a titled
// plain or bordered one) or a space between buttons. Shared between the
// toolbar and whoever enables or retitles it. Main thread only.
class BarButtonItem {
public:
    enum class Kind {
        Done, // the system's done button (system item 0)
        FlexibleSpace, // takes the room left (system item 5)
        FixedSpace, // `width` points (system item 6)
        Plain, // a titled button (style 0)
        Bordered, // a titled button with a border (style 1)
    };

    static std::shared_ptr<BarButtonItem> create(Kind kind, std::string title = {}, std::function<void()> action = {})
    {
        return std::shared_ptr<BarButtonItem>(new BarButtonItem(kind, std::move(title), std::move(action)));
    }

    Kind kind() const { return m_kind; }
    bool isButton() const { return m_kind != Kind::FlexibleSpace && m_kind != Kind::FixedSpace; }
    // The caption shown ("Done" for the done item).
    std::string title() const { return m_kind == Kind::Done && m_title.empty() ? "Done" : m_title; }
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> tint) { m_tint = tint; }

    // A tap: runs the action when the item is an enabled button.
    void tap()
    {
        if (isButton() && m_enabled && m_action)
            m_action();
    }

private:
    BarButtonItem(Kind kind, std::string title, std::function<void()> action)
        : m_kind(kind)
        , m_title(std::move(title))
        , m_action(std::move(action))
    {
    }

    Kind m_kind;
    std::string m_title;
    std::function<void()> m_action;
    double m_width { 0 };
    bool m_enabled { true };
    std::optional<Color> m_tint;
};

// A bar of items laid out left to right (bar style 0 default, 1 black).
class Toolbar final : public View {
public:
    static std::shared_ptr<Toolbar> create(Rect frame = {}) { return std::shared_ptr<Toolbar>(new Toolbar(frame)); }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items)
    {
        m_items = std::move(items);
        didChange();
    }
    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style)
    {
        m_barStyle = style;
        didChange();
    }

private:
    explicit Toolbar(Rect frame)
        : View(frame)
    {
    }

    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    int m_barStyle { 0 };
};

} // namespace platform
