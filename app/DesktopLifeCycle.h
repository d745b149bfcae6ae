// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace trellis {

// Turns what the desktop says about the application's window into the
// application's life-cycle calls, in the order an application sees them:
// - losing the keyboard focus resigns active, gaining it becomes active;
// - the window iconified or withdrawn enters the background (after
//   resigning active), shown again enters the foreground (before becoming
//   active again if it has the focus).
// A window without the focus is in the foreground but not active. The run
// starts in the foreground, not yet active (the first focus makes it
// active). Each call happens once per change; repeated reports change
// nothing. Once `end` is called nothing more is reported.
class DesktopLifeCycle {
public:
    struct Calls {
        std::function<void()> willResignActive;
        std::function<void()> didEnterBackground;
        std::function<void()> willEnterForeground;
        std::function<void()> didBecomeActive;
    };

    explicit DesktopLifeCycle(Calls calls);

    void focusChanged(bool focused);
    void hiddenChanged(bool hidden);
    // The run is ending: later reports are ignored.
    void end() { m_ended = true; }

    bool isActive() const { return m_active; }
    bool isInBackground() const { return m_background; }

private:
    void update();

    Calls m_calls;
    bool m_focused { false };
    bool m_hidden { false };
    bool m_active { false };
    bool m_background { false };
    bool m_ended { false };
};

} // namespace trellis
