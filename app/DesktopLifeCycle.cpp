// SPDX-License-Identifier: MIT
#include "DesktopLifeCycle.h"

namespace trellis {

DesktopLifeCycle::DesktopLifeCycle(Calls calls)
    : m_calls(std::move(calls))
{
}

void DesktopLifeCycle::focusChanged(bool focused)
{
    m_focused = focused;
    update();
}

void DesktopLifeCycle::hiddenChanged(bool hidden)
{
    m_hidden = hidden;
    update();
}

void DesktopLifeCycle::update()
{
    if (m_ended)
        return;
    // A hidden window may still report the focus (a window manager that
    // iconifies without moving it): it is not active then.
    const bool active = m_focused && !m_hidden;
    auto call = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    if (m_active && !active) {
        m_active = false;
        call(m_calls.willResignActive);
    }
    if (m_background != m_hidden) {
        m_background = m_hidden;
        call(m_background ? m_calls.didEnterBackground : m_calls.willEnterForeground);
    }
    if (!m_active && active) {
        m_active = true;
        call(m_calls.didBecomeActive);
    }
}

} // namespace trellis
