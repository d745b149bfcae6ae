// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/View.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Shows a view tree modally over the application's window: in a window of
// its own that keeps the application's window from taking input until the
// view is dismissed. Main thread only.
class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;

    // Shows `view`; `keepAlive` (the controller the view belongs to) is held
    // until the view is dismissed. `closeRequested` runs when the user asks
    // the window system to close the window (the view stays until it is
    // dismissed). Presenting a view that is shown does nothing.
    virtual void presentModalView(std::shared_ptr<View> view, std::shared_ptr<void> keepAlive, const std::string& title,
        bool animated, std::function<void()> closeRequested = {})
        = 0;
    // Takes the view's window away and lets `keepAlive` go; nothing when the
    // view is not shown.
    virtual void dismissModalView(const View& view, bool animated) = 0;
};

// Test double: keeps the presented views in presentation order.
class RecordingModalPresenter final : public ModalPresenter {
public:
    struct Presented {
        std::shared_ptr<View> view;
        std::shared_ptr<void> keepAlive;
        std::string title;
        std::function<void()> closeRequested;
    };
    std::vector<Presented> presented;
    int presentCount { 0 };
    int dismissCount { 0 };

    void presentModalView(std::shared_ptr<View> view, std::shared_ptr<void> keepAlive, const std::string& title, bool,
        std::function<void()> closeRequested = {}) override
    {
        if (isPresented(*view))
            return;
        ++presentCount;
        presented.push_back({ std::move(view), std::move(keepAlive), title, std::move(closeRequested) });
    }
    void dismissModalView(const View& view, bool) override
    {
        auto found = std::find_if(presented.begin(), presented.end(), [&](auto& p) { return p.view.get() == &view; });
        if (found == presented.end())
            return;
        ++dismissCount;
        auto gone = std::move(*found); // its owner may go now, and dismiss again
        presented.erase(found);
    }
    bool isPresented(const View& view) const
    {
        return std::any_of(presented.begin(), presented.end(), [&](auto& p) { return p.view.get() == &view; });
    }
};

} // namespace platform
