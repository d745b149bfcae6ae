// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"

typedef struct _GtkWidget GtkWidget;

namespace platform {

// The widgets that show the kinds of view with content of their own, inside
// the view's box of a GtkViewWindow (sized to the box by the window):
// an image view draws its image stretched over the box (turned by its
// rotation), a spinner is a GtkSpinner in its style's colour, a label a
// GtkLabel, a button a GtkButton whose click taps the view. Main thread.
//
// Creates the kind's widget (one reference, owned by the caller), or null for
// a view without content of its own.
GtkWidget* createViewKindWidget(View& view);
// Brings the widget in line with its view; answers whether a widget changed.
bool updateViewKindWidget(View& view, GtkWidget* widget);

// The status bar as the window draws it: a strip across the top of the
// window, above every view, the bar's texts in its style (dark on the page
// by default, white for light content, white on black for black opaque);
// hidden with the bar. A click on it is a tap on the bar. The bar must
// outlive the strip.
class GtkStatusBarStrip final {
public:
    explicit GtkStatusBarStrip(StatusBar& statusBar);
    ~GtkStatusBarStrip();
    GtkStatusBarStrip(const GtkStatusBarStrip&) = delete;
    GtkStatusBarStrip& operator=(const GtkStatusBarStrip&) = delete;

    GtkWidget* widget() const { return m_widget; }
    StatusBar& statusBar() const { return m_statusBar; }
    // Follows the bar's state now.
    void update();

private:
    StatusBar& m_statusBar;
    GtkWidget* m_widget;
    Subscription m_changes;
};

} // namespace platform
