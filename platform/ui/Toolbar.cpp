// SPDX-License-Identifier: MIT
#include "platform/ui/Toolbar.h"

#include <algorithm>

namespace platform {

namespace {

// Button width is the title's character count times kCharacterWidth plus kButtonPadding on each
// side, with kMinimumButtonWidth as the floor. For example, "Done" gives 4 × 9 + 2 × 10 = 56, and
// an empty title gives 20, which is raised to 30.
constexpr double kButtonPadding = 10;
constexpr double kCharacterWidth = 9;
constexpr double kMinimumButtonWidth = 30;

// Characters of a UTF-8 text (not bytes), for the button's width.
std::size_t characterCount(const std::string& text)
{
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each lead or ASCII byte
    // counts once. For example, "é" is the two bytes C3 A9 and counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::create(Kind kind, std::string title, std::function<void()> action)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is wrapped
    // here.
    auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem(kind));
    // Space items get no Button: their title and action are dropped, so button() is null, title()
    // is empty and tap() answers false.
    if (kind == Kind::FlexibleSpace || kind == Kind::FixedSpace)
        return item;
    // Only an empty Done title is replaced; a caller's title is kept.
    if (kind == Kind::Done && title.empty())
        title = "Done";
    // Created with an empty frame; Toolbar::layoutItems gives it its place.
    item->m_button = Button::create({}, std::move(title));
    item->m_button->setAction(std::move(action));
    // White is also the colour setTintColor falls back to when the tint is cleared.
    item->m_button->setTitleColor(Color::white());
    return item;
}

void BarButtonItem::setEnabled(bool enabled)
{
    // A space has no button, so for it this does nothing and isEnabled stays false.
    if (m_button)
        m_button->setEnabled(enabled);
}

void BarButtonItem::setTintColor(std::optional<Color> tint)
{
    // The tint is stored even for a space, but it only reaches a title colour when a button
    // exists.
    m_tint = tint;
    if (m_button)
        m_button->setTitleColor(tint.value_or(Color::white()));
}

std::shared_ptr<Toolbar> Toolbar::create(Rect frame)
{
    return std::shared_ptr<Toolbar>(new Toolbar(frame));
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items)
{
    // The old buttons leave first, so a button kept in the new list is detached and then added
    // again, on top in the new order.
    for (const auto& item : m_items) {
        if (item->button())
            item->button()->removeFromSuperview();
    }
    m_items = std::move(items);
    for (const auto& item : m_items) {
        if (item->button())
            addSubview(item->button());
    }
    // Titles and fixed-space widths are read only during layout, so changes to them show after the
    // next layoutItems call.
    layoutItems();
}

void Toolbar::setBarStyle(int style)
{
    m_barStyle = style;
    // Any style other than 1 gets the light grey background.
    setBackgroundColor(style == 1 ? Color::black() : Color { 0.97, 0.97, 0.97, 1 });
}

void Toolbar::layoutItems()
{
    const Rect bounds = this->bounds();
    double fixed = 0;
    int flexible = 0;
    std::vector<double> widths;
    for (const auto& item : m_items) {
        double width = 0;
        if (item->kind() == BarButtonItem::Kind::FlexibleSpace)
            ++flexible;
        else if (item->kind() == BarButtonItem::Kind::FixedSpace)
            width = item->width();
        else
            width = std::max(kMinimumButtonWidth, characterCount(item->title()) * kCharacterWidth + 2 * kButtonPadding);
        // Flexible spaces store 0 here so that widths stays index-aligned with m_items for the
        // second pass.
        widths.push_back(width);
        fixed += width;
    }
    // Clamped so that overfull bars give zero-width flexible spaces, not negative ones. For
    // example, with bounds 320 and items of 56 and 80, room is 320 − 12 − 136 = 172, and two
    // flexible spaces get 86 each.
    const double room = std::max(0.0, bounds.width() - 2 * kEdgeInset - fixed);
    // Without flexible spaces the leftover room is unused and the items stay packed from the left
    // inset.
    const double flexibleWidth = flexible ? room / flexible : 0;
    double x = kEdgeInset;
    bool afterFlexible = false;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (item->kind() == BarButtonItem::Kind::FlexibleSpace) {
            x += flexibleWidth;
            afterFlexible = true;
            continue;
        }
        if (const auto& button = item->button()) {
            // Each button spans the bar's full height from y = 0.
            button->setFrame(makeRect(x, 0, widths[i], bounds.height()));
            // Buttons right of a flexible space keep their distance to the right edge.
            button->setAutoresizingMask(
                afterFlexible ? AutoresizingFlexibleLeftMargin : AutoresizingFlexibleRightMargin);
        }
        // Fixed spaces have no button but still advance x by their width.
        x += widths[i];
    }
}

} // namespace platform
