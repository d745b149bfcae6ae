// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One item of a toolbar: a button (the system's done item, or a titled plain
// or bordered one) or a space between buttons. A button item is drawn by a
// `Button` the toolbar places. Main thread only.
class BarButtonItem {
public:
    enum class Kind {
        Done, // the system's done button (system item 0)
        FlexibleSpace, // takes the room left (system item 5)
        FixedSpace, // `width` points (system item 6)
        Plain, // a titled button (style 0)
        Bordered, // a titled button with a border (style 1)
    };

    static std::shared_ptr<BarButtonItem> create(Kind kind, std::string title = {}, std::function<void()> action = {});

    Kind kind() const { return m_kind; }
    bool isButton() const { return static_cast<bool>(m_button); }
    // The button that draws the item; none for a space.
    const std::shared_ptr<Button>& button() const { return m_button; }
    std::string title() const { return m_button ? m_button->title() : std::string(); }
    // A fixed space's width.
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    bool isEnabled() const { return m_button && m_button->isEnabled(); }
    void setEnabled(bool enabled);
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> tint);
    // A tap: runs the action of an enabled button; answers whether it ran.
    bool tap() { return m_button && m_button->sendAction(); }

private:
    explicit BarButtonItem(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    std::shared_ptr<Button> m_button;
    double m_width { 0 };
    std::optional<Color> m_tint;
};

// A bar of items laid out left to right: buttons as wide as their titles,
// fixed spaces as wide as they say, flexible spaces sharing what is left.
// Bar style 0 is the default (light) bar, 1 the black one.
class Toolbar final : public View {
public:
    static constexpr double kEdgeInset = 6;

    static std::shared_ptr<Toolbar> create(Rect frame = {});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    // Places the items' buttons in the toolbar's current bounds.
    void layoutItems();

private:
    explicit Toolbar(Rect frame)
        : View(frame)
    {
    }

    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    int m_barStyle { 0 };
};

} // namespace platform
