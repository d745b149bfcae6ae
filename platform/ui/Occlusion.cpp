// SPDX-License-Identifier: MIT
#include "platform/ui/Occlusion.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace platform {

namespace {

// A rectangle in the root's coordinates; empty when nothing is left.
struct Area {
    double left { 0 };
    double top { 0 };
    double right { 0 };
    double bottom { 0 };

    bool isEmpty() const { return right <= left || bottom <= top; }
    Area clippedTo(const Area& other) const
    {
        return { std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom) };
    }
    bool contains(const Area& other) const
    {
        return left <= other.left && top <= other.top && right >= other.right && bottom >= other.bottom;
    }
};

bool paintsEveryPoint(const View& view)
{
    if (view.backgroundColor().alpha >= 1)
        return true;
    auto* imageView = dynamic_cast<const ImageView*>(&view);
    if (!imageView || !imageView->image() || !imageView->image()->isOpaque())
        return false;
    // Turned by a quarter turn the image still spans the view's frame.
    const double quarters = imageView->rotation() / (std::numbers::pi / 2);
    return std::abs(quarters - std::round(quarters)) < 1e-9;
}

// Walks the tree in drawing order (a view, then its subviews from the back).
class Walk {
public:
    explicit Walk(const View& target)
        : m_target(target)
    {
    }

    void visit(const View& view, double originX, double originY, const Area& clip, bool shownOpaque)
    {
        if (m_hidden)
            return;
        const Rect frame = view.frame();
        const double x = originX + frame.x();
        const double y = originY + frame.y();
        const Area whole { x, y, x + frame.width(), y + frame.height() };
        const Area visible = whole.clippedTo(clip);
        const bool opaque = shownOpaque && !view.isHidden() && view.alpha() >= 1;
        if (&view == &m_target) {
            m_targetArea = whole;
        } else if (m_targetArea && opaque && paintsEveryPoint(view) && visible.contains(*m_targetArea)) {
            m_hidden = true;
            return;
        }
        for (const auto& subview : view.subviews())
            visit(*subview, x, y, visible, opaque);
    }

    bool hidden() const { return m_hidden; }

private:
    const View& m_target;
    std::optional<Area> m_targetArea; // set once the walk has passed the target
    bool m_hidden { false };
};

} // namespace

bool isHiddenBehindOpaqueView(const View& root, const View& view)
{
    Walk walk(view);
    const Rect frame = root.frame();
    const Area everything { -INFINITY, -INFINITY, INFINITY, INFINITY };
    // The root's own frame places it in its window; the window starts at its corner.
    walk.visit(root, -frame.x(), -frame.y(), everything, true);
    return walk.hidden();
}

} // namespace platform
