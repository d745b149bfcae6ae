// SPDX-License-Identifier: MIT
#include "platform/ui/StatusBar.h"

namespace platform {

StatusBar::StatusBar(Screen& screen)
    : m_screen(screen)
{
    // frame() reads the screen's bounds and orientation, so every screen change is passed on to
    // the bar's change observers.
    m_screenChanges = screen.observeChanges([this] { m_changeObservers.notify(); });
}

Rect StatusBar::frame() const
{
    if (m_hidden)
        return {};
    Rect screen = m_screen.bounds();
    // In landscape the strip runs along the upright screen's height, e.g. a 320x480 screen gives a
    // 20x480 frame.
    if (isLandscapeOrientation(m_screen.interfaceOrientation()))
        return makeRect(0, 0, kThickness, screen.height());
    return makeRect(0, 0, screen.width(), kThickness);
}

void StatusBar::setHidden(bool hidden)
{
    // The application's own setting is stored even while a source governs the bar; update()
    // decides which one shows.
    m_ownHidden = hidden;
    update();
}

void StatusBar::setStyle(int style)
{
    m_ownStyle = style;
    update();
}

void StatusBar::setViewControllerBasedAppearance(bool governed)
{
    m_viewControllerBased = governed;
    update();
}

void StatusBar::setAppearanceSource(std::function<Appearance()> source)
{
    m_source = std::move(source);
    update();
}

void StatusBar::update()
{
    Appearance shown { m_ownHidden, m_ownStyle };
    // The source is asked only when view-controller-based appearance is on and a source is set;
    // its answer replaces both the hidden state and the style.
    if (m_viewControllerBased && m_source)
        shown = m_source();
    bool hiddenChanged = shown.hidden != m_hidden;
    bool changed = hiddenChanged || shown.style != m_style;
    m_hidden = shown.hidden;
    m_style = shown.style;
    // Hidden observers hear before change observers; a style-only change notifies only change
    // observers, and an update with nothing changed notifies no one.
    if (hiddenChanged)
        m_hiddenObservers.notify(m_hidden);
    if (changed)
        m_changeObservers.notify();
}

} // namespace platform
