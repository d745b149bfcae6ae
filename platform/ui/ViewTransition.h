// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/loop/MainLoop.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// An animated transition of a view: `animations` runs at once, and the
// alpha changes it made to the view and its subviews are shown gradually
// (linearly) over the duration, in steps on the main loop; then every view
// holds the value `animations` gave it. Main thread only.
//
// The completion runs once, on a later turn of the main loop, never inside
// `run` or `cancel`: with true when the transition ran its whole duration,
// with false when it was cut short (`cancel`, a new transition on the same
// view, or the view went away). The transition keeps its callbacks, and
// itself, alive until the completion has run.
class ViewTransition : public std::enable_shared_from_this<ViewTransition> {
public:
    using Completion = std::function<void(bool finished)>;
    static constexpr double kStepSeconds = 1.0 / 60;

    // A duration of 0 or less (or not a number) applies the changes at once
    // and completes finished.
    static std::shared_ptr<ViewTransition> run(MainLoop& loop, const Clock& clock, const std::shared_ptr<View>& view,
        double duration, const std::function<void()>& animations, Completion completion);

    // Cuts the transition short: the views take their final values, the
    // completion hears false. Nothing when it already ended.
    void cancel() { finish(false); }
    bool isRunning() const { return m_running; }
    double duration() const { return m_duration; }

private:
    struct Fade {
        std::weak_ptr<View> view;
        double from;
        double to;
    };

    ViewTransition(MainLoop& loop, const Clock& clock, double duration, Completion completion);
    void scheduleStep();
    void step();
    void finish(bool finished);

    MainLoop& m_loop;
    const Clock& m_clock;
    double m_duration;
    double m_start;
    Completion m_completion;
    std::weak_ptr<View> m_view;
    std::vector<Fade> m_fades;
    bool m_running { true };
};

} // namespace platform
