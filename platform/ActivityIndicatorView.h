// SPDX-License-Identifier: MIT
#pragma once

#include "platform/View.h"

#include <memory>

namespace platform {

// A spinner (temporary stand-in until the shared one lands).
class ActivityIndicatorView final : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };
    static std::shared_ptr<ActivityIndicatorView> create(Style style, Rect frame = {})
    {
        auto view = std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(frame));
        view->m_style = style;
        return view;
    }
    Style style() const { return m_style; }
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides) { m_hidesWhenStopped = hides; }
    void startAnimating()
    {
        m_animating = true;
        setHidden(false);
        didChange();
    }
    void stopAnimating()
    {
        m_animating = false;
        if (m_hidesWhenStopped)
            setHidden(true);
        didChange();
    }

private:
    explicit ActivityIndicatorView(Rect frame)
        : View(frame)
    {
    }
    Style m_style { Style::White };
    bool m_animating { false };
    bool m_hidesWhenStopped { true };
};

} // namespace platform
