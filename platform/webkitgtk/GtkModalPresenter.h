// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/ModalPresenter.h"

#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform {

class GtkViewWindow;

// Presents each view in a GTK window of its own (a GtkViewWindow), modal and
// transient for the application's window, so that window takes no input
// until the view is dismissed. Main thread only; GTK must be initialised.
// Dismissing, or the presenter going away, destroys the window.
class GtkModalPresenter final : public ModalPresenter {
public:
    // `parent` gives the application's window when a view is presented
    // (none: the window has no parent).
    explicit GtkModalPresenter(std::function<GtkWidget*()> parent);
    ~GtkModalPresenter() override;
    GtkModalPresenter(const GtkModalPresenter&) = delete;
    GtkModalPresenter& operator=(const GtkModalPresenter&) = delete;

    void presentModalView(std::shared_ptr<View> view, std::shared_ptr<void> keepAlive, const std::string& title,
        bool animated, std::function<void()> closeRequested = {}) override;
    void dismissModalView(const View& view, bool animated) override;

    // Dismisses every presented view (before what their owners use goes away).
    void dismissAll();

    // The window a presented view is shown in; nullptr when it is not shown.
    GtkViewWindow* windowFor(const View& view) const;

    // Entry point of the GTK trampoline: the user asked to close a window.
    void closeRequested(GtkWidget* window);

private:
    struct Presented {
        std::shared_ptr<View> view;
        std::shared_ptr<void> keepAlive;
        std::unique_ptr<GtkViewWindow> window;
        std::function<void()> closeRequested;
    };
    std::function<GtkWidget*()> m_parent;
    std::vector<Presented> m_presented;
};

} // namespace platform
