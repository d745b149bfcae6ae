// SPDX-License-Identifier: MIT
#include "platform/ui/ViewTransition.h"

#include <cmath>

namespace platform {

namespace {

void collectAlphas(const std::shared_ptr<View>& view, std::vector<std::pair<std::weak_ptr<View>, double>>& alphas)
{
    // Walks the tree depth-first, this view before its subviews. Entries are weak so that views
    // removed later are not kept alive.
    alphas.emplace_back(view, view->alpha());
    for (const auto& subview : view->subviews())
        collectAlphas(subview, alphas);
}

} // namespace

// Negative, NaN or infinite durations become 0, which finishes at once.
ViewTransition::ViewTransition(MainLoop& loop, const Clock& clock, double duration, Completion completion)
    : m_loop(loop)
    , m_clock(clock)
    , m_duration(std::isfinite(duration) && duration > 0 ? duration : 0)
    , m_start(clock.monotonicSeconds())
    , m_completion(std::move(completion))
{
}

std::shared_ptr<ViewTransition> ViewTransition::run(MainLoop& loop, const Clock& clock,
    const std::shared_ptr<View>& view, double duration, const std::function<void()>& animations, Completion completion)
{
    auto transition = std::shared_ptr<ViewTransition>(new ViewTransition(loop, clock, duration, std::move(completion)));
    // Without a view the changes simply apply; the completion is posted with true.
    if (!view) {
        if (animations)
            animations();
        transition->finish(true);
        return transition;
    }
    // The previous transition snaps its views to their final alphas before they are read here, so
    // this one starts from those values; its completion hears false.
    if (auto previous = view->m_transition.lock())
        previous->cancel();
    view->m_transition = transition;
    transition->m_view = view;

    std::vector<std::pair<std::weak_ptr<View>, double>> before;
    collectAlphas(view, before);
    if (animations)
        animations();
    // Views that animations added are not in before, so their alpha is never faded.
    for (auto& [weak, from] : before) {
        auto animated = weak.lock();
        if (!animated || animated->alpha() == from)
            continue;
        transition->m_fades.push_back({ weak, from, animated->alpha() });
        // A view is put back at its starting alpha only when there is time to fade; with duration
        // 0 it keeps its new value.
        if (transition->m_duration > 0)
            animated->setAlpha(from);
    }
    if (transition->m_duration > 0)
        transition->scheduleStep();
    else
        transition->finish(true);
    return transition;
}

void ViewTransition::scheduleStep()
{
    // The captured pointer keeps the transition alive until the step runs.
    m_loop.postAfter(kStepSeconds, [self = shared_from_this()] { self->step(); });
}

void ViewTransition::step()
{
    if (!m_running)
        return;
    if (m_view.expired()) {
        finish(false);
        return;
    }
    // For example, 0.25 s into a 0.5 s transition gives progress 0.5, so a fade from 0 to 1 sets
    // 0.5.
    double progress = (m_clock.monotonicSeconds() - m_start) / m_duration;
    if (progress >= 1) {
        finish(true);
        return;
    }
    for (auto& fade : m_fades) {
        if (auto view = fade.view.lock())
            view->setAlpha(fade.from + (fade.to - fade.from) * std::max(0.0, progress));
    }
    scheduleStep();
}

void ViewTransition::finish(bool finished)
{
    if (!m_running)
        return;
    // Cleared first, so later calls to step, cancel or finish do nothing.
    m_running = false;
    for (auto& fade : m_fades) {
        if (auto view = fade.view.lock())
            view->setAlpha(fade.to);
    }
    // Clears the view's link only if it still names this transition, leaving a newer one linked.
    if (auto view = m_view.lock(); view && view->m_transition.lock().get() == this)
        view->m_transition.reset();
    // Posted so that the completion never runs inside run or cancel; moving it out releases its
    // captures after the single call.
    m_loop.post([self = shared_from_this(), finished] {
        auto completion = std::move(self->m_completion);
        self->m_completion = nullptr;
        if (completion)
            completion(finished);
    });
}

} // namespace platform
