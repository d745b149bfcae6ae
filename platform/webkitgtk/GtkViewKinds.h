// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"

#include <string>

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
// window (the window sizes and places it) that shows only what is true on a
// desktop: the bar's style, and the given text (the application's name) in
// it: dark on the page by default, white for light content, white on black
// for black opaque. Hidden with the bar. A click on it is a tap on the bar.
// The bar must outlive the strip.
class GtkStatusBarStrip final {
public:
    GtkStatusBarStrip(StatusBar& statusBar, std::string text);
    ~GtkStatusBarStrip();
    GtkStatusBarStrip(const GtkStatusBarStrip&) = delete;
    GtkStatusBarStrip& operator=(const GtkStatusBarStrip&) = delete;

    GtkWidget* widget() const { return m_widget; }
    StatusBar& statusBar() const { return m_statusBar; }
    const std::string& text() const { return m_text; }
    // Follows the bar's state now.
    void update();

private:
    StatusBar& m_statusBar;
    std::string m_text;
    GtkWidget* m_widget;
    Subscription m_changes;
};

} // namespace platform
