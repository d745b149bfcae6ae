// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace platform {

// Spinner styles (the numbers are the platform's).
enum class ActivityIndicatorStyle : int {
    WhiteLarge = 0, // 37 x 37 points, white
    White = 1, // 20 x 20 points, white
    Gray = 2, // 20 x 20 points, gray
};

// A spinner. It takes its style's size when created; while stopped it is
// not drawn when `hidesWhenStopped` (the default). Main thread only.
class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    static Size sizeForStyle(ActivityIndicatorStyle style);
    // The colour its style draws in.
    static Color colorForStyle(ActivityIndicatorStyle style);

    ActivityIndicatorStyle style() const { return m_style; }
    // Keeps the centre and takes the new style's size.
    void setStyle(ActivityIndicatorStyle style);
    bool isAnimating() const { return m_animating; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    // Whether it draws now: animating, or stopped but not hidden when stopped.
    bool isShowingSpinner() const { return m_animating || !m_hidesWhenStopped; }

protected:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style);

private:
    ActivityIndicatorStyle m_style;
    bool m_animating { false };
    bool m_hidesWhenStopped { true };
};

} // namespace platform
