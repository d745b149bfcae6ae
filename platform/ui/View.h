// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Observers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ViewTransition;

enum AutoresizingMask : std::uint32_t {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

// A rectangle on screen in its superview's coordinates, with ordered
// subviews (the last is frontmost). Main thread only. A superview owns its
// subviews; a subview refers back weakly. An engine that renders views
// subclasses View or watches `didChange`.
class View : public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> create(Rect frame = {});
    virtual ~View() = default;

    Rect frame() const { return m_frame; }
    void setFrame(Rect frame);
    Rect bounds() const { return Rect { {}, m_frame.size }; }
    // The frame's centre; setting it moves the view without resizing it.
    Point center() const { return { m_frame.x() + m_frame.width() / 2, m_frame.y() + m_frame.height() / 2 }; }
    void setCenter(Point center);
    // Called after the frame (and so the bounds) changed, before subclasses
    // and engines hear of it through `didChange`.
    [[nodiscard]] Subscription observeFrameChanges(std::function<void()> handler)
    {
        return m_frameObservers.add(std::move(handler));
    }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    std::uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(std::uint32_t mask) { m_autoresizingMask = mask; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    // A view that takes no touches keeps them from its subviews too.
    void setUserInteractionEnabled(bool enabled);

    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    // Adds on top; a view that has a superview is moved.
    void addSubview(const std::shared_ptr<View>& view);
    // Below (above) `sibling`; on top when `sibling` is no subview.
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void sendSubviewToBack(const View* view);
    void bringSubviewToFront(const View* view);
    void removeFromSuperview();

    // Calls `observer` after any view of the tree under this one (this view
    // included) changed: whoever renders the tree sets it on the root. One
    // at a time; an empty function removes it. The observer must not change
    // views (it may schedule work that does).
    void setTreeChangeObserver(std::function<void()> observer) { m_treeChangeObserver = std::move(observer); }

protected:
    explicit View(Rect frame);
    // Called after a visible property or the subview list changed; a
    // subclass with visible state of its own calls it when that changes.
    // Tells the nearest tree-change observer (this view's or an ancestor's);
    // an override calls the base.
    virtual void didChange();

private:
    friend class ViewTransition;
    void resizeSubviews(Size oldSize);

    Rect m_frame;
    bool m_hidden { false };
    double m_alpha { 1.0 };
    Color m_backgroundColor;
    bool m_opaque { true };
    std::uint32_t m_autoresizingMask { AutoresizingNone };
    bool m_userInteractionEnabled { true };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::weak_ptr<View> m_superview;
    std::function<void()> m_treeChangeObserver;
    ObserverList<> m_frameObservers;
    std::weak_ptr<ViewTransition> m_transition; // the transition running on this view
};

} // namespace platform
