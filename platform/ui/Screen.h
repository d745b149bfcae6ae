// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Observers.h"

#include <optional>

namespace platform {

// Interface orientation numbers.
enum InterfaceOrientation : int {
    InterfaceOrientationPortrait = 1,
    InterfaceOrientationPortraitUpsideDown = 2,
    InterfaceOrientationLandscapeRight = 3,
    InterfaceOrientationLandscapeLeft = 4,
};

inline bool isLandscapeOrientation(int orientation)
{
    return orientation == InterfaceOrientationLandscapeRight || orientation == InterfaceOrientationLandscapeLeft;
}

// The kind of device the interface is laid out for.
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The main screen, as a model the application keeps current (tests set it
// directly). Main thread only.
//
// `bounds` are in points in the device's own upright coordinates: they keep
// their width and height when the interface turns. The interface
// orientation is the one the application's interface is shown in; in a
// landscape orientation the interface fills `interfaceBounds` (width and
// height swapped).
class Screen {
public:
    explicit Screen(Rect bounds = makeRect(0, 0, 320, 480), double scale = 1,
        std::optional<UserInterfaceIdiom> idiom = UserInterfaceIdiom::Phone);
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Rect bounds() const { return m_bounds; }
    void setBounds(Rect bounds);
    // `bounds` turned to the interface orientation, at (0, 0).
    Rect interfaceBounds() const;
    // Pixels per point (1, 2 or 3); picks "@2x" and "@3x" images.
    double scale() const { return m_scale; }
    void setScale(double scale);
    // None: the device does not answer the idiom question.
    std::optional<UserInterfaceIdiom> idiom() const { return m_idiom; }
    void setIdiom(std::optional<UserInterfaceIdiom> idiom) { m_idiom = idiom; }

    int interfaceOrientation() const { return m_orientation; }
    // Delivers an orientation change (numbers other than 1-4 are ignored).
    void setInterfaceOrientation(int orientation);
    // The interface is shown in an area of this size (a desktop window): the
    // orientation follows its aspect (landscape when wider than tall; a
    // portrait or landscape orientation already set is kept while the aspect
    // fits it) and `interfaceBounds` become the size. Observers hear one
    // change.
    void setInterfaceSize(double width, double height);

    // Called after the bounds, the scale or the orientation changed.
    [[nodiscard]] Subscription observeChanges(std::function<void()> handler)
    {
        return m_observers.add(std::move(handler));
    }

private:
    Rect m_bounds;
    double m_scale;
    std::optional<UserInterfaceIdiom> m_idiom;
    int m_orientation { InterfaceOrientationPortrait };
    ObserverList<> m_observers;
};

} // namespace platform
