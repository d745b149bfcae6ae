// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <memory>

namespace platform {

enum class ActivityIndicatorStyle : int { WhiteLarge = 0, White = 1, Gray = 2 };

// Temporary stand-in (same interface as the shared spinner).
class ActivityIndicatorView : public View {
public:
    // Builds through the protected constructor and answers shared ownership; a new indicator
    // starts stopped, hiding when stopped, in a 20 by 20 frame at the origin.
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White)
    {
        return std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
    }
    ActivityIndicatorStyle style() const { return m_style; }
    bool isAnimating() const { return m_animating; }
    // Calls didChange even when the indicator is already animating; stopAnimating does the same
    // when already stopped.
    void startAnimating()
    {
        m_animating = true;
        didChange();
    }
    void stopAnimating()
    {
        m_animating = false;
        didChange();
    }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    // Unlike start and stop, this setter calls no didChange.
    void setHidesWhenStopped(bool hides) { m_hidesWhenStopped = hides; }
    // With the defaults (stopped, hides when stopped) this answers false; a stopped indicator
    // shows only after setHidesWhenStopped(false).
    bool isShowingSpinner() const { return m_animating || !m_hidesWhenStopped; }

protected:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style)
        : View(makeRect(0, 0, 20, 20))
        , m_style(style)
    {
    }

private:
    ActivityIndicatorStyle m_style;
    bool m_animating { false };
    bool m_hidesWhenStopped { true };
};

}  // namespace platform
