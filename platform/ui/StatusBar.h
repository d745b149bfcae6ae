// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Observers.h"
#include "platform/ui/Screen.h"

#include <functional>

namespace platform {

// Status bar style numbers.
enum StatusBarStyle : int {
    StatusBarStyleDefault = 0, // dark content
    StatusBarStyleLightContent = 1, // light content
    StatusBarStyleBlackOpaque = 2, // light content on black
};

// The system status bar as a model: whether it shows, its style, its frame
// and the user's taps on it. A window draws it as a strip across the top of
// the interface, above every view. Main thread only.
//
// Who governs it: with view-controller-based appearance (the default) the
// bar shows what the appearance source (the window's root view controller)
// answers, asked again on `setNeedsAppearanceUpdate`; without it, the
// application's own settings (`setHidden`, `setStyle`) show.
class StatusBar {
public:
    static constexpr double kThickness = 20;

    explicit StatusBar(Screen& screen);
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // --- What shows ------------------------------------------------------------
    bool isHidden() const { return m_hidden; }
    int style() const { return m_style; }
    // In the screen's upright coordinates: (0, 0, screen width, 20) in a
    // portrait orientation, (0, 0, 20, screen height) in landscape; an empty
    // rectangle while hidden.
    Rect frame() const;

    // --- The application's own settings -------------------------------------------
    bool applicationHidden() const { return m_ownHidden; }
    void setHidden(bool hidden);
    int applicationStyle() const { return m_ownStyle; }
    void setStyle(int style);

    // --- View-controller-based appearance ---------------------------------------------
    struct Appearance {
        bool hidden { false };
        int style { StatusBarStyleDefault };
    };
    bool isViewControllerBasedAppearance() const { return m_viewControllerBased; }
    void setViewControllerBasedAppearance(bool governed);
    // Without a source the application's own settings show.
    void setAppearanceSource(std::function<Appearance()> source);
    void setNeedsAppearanceUpdate() { update(); }

    // --- Observers --------------------------------------------------------------------
    // The shown hidden state changed (the new value).
    [[nodiscard]] Subscription observeHidden(std::function<void(bool)> handler)
    {
        return m_hiddenObservers.add(std::move(handler));
    }
    // Anything that shows changed: hidden state, style, frame.
    [[nodiscard]] Subscription observeChanges(std::function<void()> handler)
    {
        return m_changeObservers.add(std::move(handler));
    }
    [[nodiscard]] Subscription observeTaps(std::function<void()> handler)
    {
        return m_tapObservers.add(std::move(handler));
    }
    // The user tapped the bar (the window, or a test, reports it).
    void tap() { m_tapObservers.notify(); }

private:
    void update();

    Screen& m_screen;
    Subscription m_screenChanges;
    bool m_viewControllerBased { true };
    std::function<Appearance()> m_source;
    bool m_ownHidden { false };
    int m_ownStyle { StatusBarStyleDefault };
    bool m_hidden { false };
    int m_style { StatusBarStyleDefault };
    ObserverList<bool> m_hiddenObservers;
    ObserverList<> m_changeObservers;
    ObserverList<> m_tapObservers;
};

} // namespace platform
