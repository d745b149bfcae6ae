// SPDX-License-Identifier: MIT
#include "platform/ui/View.h"

#include <algorithm>

namespace platform {

namespace {

// Moves one axis of a subview by the change of its superview's size: the
// change is shared evenly among the flexible parts (leading margin, size,
// trailing margin); with none flexible the subview keeps its place and size.
void resizeAxis(
    double& origin, double& length, double delta, bool flexibleLeading, bool flexibleLength, bool flexibleTrailing)
{
    // The trailing margin takes a share but changes neither value, since that margin is only
    // implied. For example, a width growth of 30 with the left margin and width flexible gives
    // origin +15 and width +15. With only the right margin flexible, the whole 30 goes to that
    // implied margin.
    int parts = int(flexibleLeading) + int(flexibleLength) + int(flexibleTrailing);
    if (!parts || delta == 0)
        return;
    double share = delta / parts;
    if (flexibleLeading)
        origin += share;
    if (flexibleLength)
        length = std::max(0.0, length + share);
}

} // namespace

std::shared_ptr<View> View::create(Rect frame)
{
    return std::shared_ptr<View>(new View(frame));
}

View::View(Rect frame)
    : m_frame(frame)
{
}

void View::setFrame(Rect frame)
{
    // Setting an equal frame notifies neither the frame observers nor the tree observer.
    if (frame == m_frame)
        return;
    Size oldSize = m_frame.size;
    m_frame = frame;
    // A move alone leaves the subviews untouched; only a size change resizes them.
    if (!(oldSize == frame.size))
        resizeSubviews(oldSize);
    // Subviews are already resized when frame observers run, and those observers run before
    // didChange.
    m_frameObservers.notify();
    didChange();
}

void View::setCenter(Point center)
{
    Rect frame = m_frame;
    // Keeps the size and recomputes the origin. For example, center (100, 50) with size 40 × 20
    // gives origin (80, 40).
    frame.origin = { center.x - frame.width() / 2, center.y - frame.height() / 2 };
    setFrame(frame);
}

void View::setUserInteractionEnabled(bool enabled)
{
    if (m_userInteractionEnabled == enabled)
        return;
    m_userInteractionEnabled = enabled;
    didChange();
}

void View::resizeSubviews(Size oldSize)
{
    // Either delta may be negative when the view shrinks.
    double dx = m_frame.size.width - oldSize.width;
    double dy = m_frame.size.height - oldSize.height;
    // A copy: a subview's didChange may change the list.
    auto subviews = m_subviews;
    for (auto& subview : subviews) {
        auto mask = subview->m_autoresizingMask;
        if (mask == AutoresizingNone)
            continue;
        Rect frame = subview->m_frame;
        resizeAxis(frame.origin.x, frame.size.width, dx, mask & AutoresizingFlexibleLeftMargin,
            mask & AutoresizingFlexibleWidth, mask & AutoresizingFlexibleRightMargin);
        resizeAxis(frame.origin.y, frame.size.height, dy, mask & AutoresizingFlexibleTopMargin,
            mask & AutoresizingFlexibleHeight, mask & AutoresizingFlexibleBottomMargin);
        // Going through setFrame lets each subview resize its own subviews in turn and notify its
        // observers.
        subview->setFrame(frame);
    }
}

void View::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    didChange();
}

void View::setAlpha(double alpha)
{
    // Clamping before the comparison means that setting 1.5 on a view already at 1 is no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (m_alpha == alpha)
        return;
    m_alpha = alpha;
    didChange();
}

void View::setBackgroundColor(Color color)
{
    if (m_backgroundColor == color)
        return;
    m_backgroundColor = color;
    didChange();
}

void View::setOpaque(bool opaque)
{
    if (m_opaque == opaque)
        return;
    m_opaque = opaque;
    didChange();
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    // A null sibling leaves the position at end, which is frontmost.
    insertSubviewBelow(view, nullptr);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    if (!view)
        return;
    // A view cannot hold itself or one of its ancestors.
    for (auto ancestor = shared_from_this(); ancestor; ancestor = ancestor->superview()) {
        // The first pass checks this view itself, so adding a view to itself is refused too.
        if (ancestor == view)
            return;
    }
    // The caller's reference may be an entry of the old superview's list; removeFromSuperview
    // erases that entry, and this copy keeps the view alive.
    auto keepAlive = view;
    // Removing first means a view already here is repositioned, and a sibling equal to the view is
    // not found, so the view goes on top.
    view->removeFromSuperview();
    auto position = m_subviews.end();
    if (sibling) {
        // A sibling that is not a subview leaves position at end, so the view goes on top.
        position = std::find_if(m_subviews.begin(), m_subviews.end(),
            [&](const std::shared_ptr<View>& subview) { return subview.get() == sibling; });
    }
    m_subviews.insert(position, view);
    view->m_superview = weak_from_this();
    // The old superview was already notified by removeFromSuperview; this tells this view's tree.
    didChange();
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    if (!view || view.get() == sibling)
        return;
    auto keepAlive = view;
    view->removeFromSuperview();
    auto found = std::find_if(m_subviews.begin(), m_subviews.end(),
        [&](const std::shared_ptr<View>& subview) { return subview.get() == sibling; });
    const View* above = nullptr;
    // "Above sibling" is done as "below the next one". For example, with [A, B, C] and sibling A,
    // the view goes below B, giving [A, X, B, C]. When the sibling is last or absent, it goes on
    // top.
    if (found != m_subviews.end() && std::next(found) != m_subviews.end())
        above = std::next(found)->get();
    insertSubviewBelow(view, above);
}

void View::sendSubviewToBack(const View* view)
{
    auto found = std::find_if(m_subviews.begin(), m_subviews.end(),
        [&](const std::shared_ptr<View>& subview) { return subview.get() == view; });
    // No notification when the view is absent or already at the back.
    if (found == m_subviews.end() || found == m_subviews.begin())
        return;
    // Moves only the found view and keeps the others' order. For example, sending C back turns [A,
    // B, C] into [C, A, B].
    std::rotate(m_subviews.begin(), found, std::next(found));
    didChange();
}

void View::bringSubviewToFront(const View* view)
{
    auto found = std::find_if(m_subviews.begin(), m_subviews.end(),
        [&](const std::shared_ptr<View>& subview) { return subview.get() == view; });
    if (found == m_subviews.end() || std::next(found) == m_subviews.end())
        return;
    // For example, bringing A forward turns [A, B, C] into [B, C, A].
    std::rotate(found, std::next(found), m_subviews.end());
    didChange();
}

void View::removeFromSuperview()
{
    auto superview = m_superview.lock();
    // The back-reference is cleared even when the superview is already gone.
    m_superview.reset();
    if (!superview)
        return;
    // The superview may hold the last owning reference to this view.
    auto keepAlive = shared_from_this();
    std::erase_if(
        superview->m_subviews, [this](const std::shared_ptr<View>& subview) { return subview.get() == this; });
    // The old superview's tree is told, not this view's own observer.
    superview->didChange();
}

void View::didChange()
{
    // Only the nearest observer runs: one on this view stops the search, so ancestors' observers
    // are not called.
    if (m_treeChangeObserver) {
        // A copy, so replacing the observer does not destroy the function while it runs.
        auto observer = m_treeChangeObserver; // it may replace itself
        observer();
        return;
    }
    for (auto view = m_superview.lock(); view; view = view->m_superview.lock()) {
        if (view->m_treeChangeObserver) {
            auto observer = view->m_treeChangeObserver;
            observer();
            return;
        }
    }
}

} // namespace platform
