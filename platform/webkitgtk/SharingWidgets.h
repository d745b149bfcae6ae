// SPDX-License-Identifier: MIT
#pragma once

// The toolkit pieces the desktop's sharing windows are built from (the
// share sheet, the compose windows). Main thread; GTK initialised.

#include "platform/foundation/CallbackGuard.h"
#include "platform/ui/Image.h"
#include "platform/webkitgtk/DesktopSharing.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sharing {

// A modal dialog window over the parent (when there is one), `width` wide,
// as tall as its content. Escape clicks its button named "cancel" (or,
// without one, closes it).
GtkWidget* newWindow(const ParentWindow& parent, const char* title, int width);

// Whether a window `newWindow` made is showing: one at a time stands over
// the application's window, as one modal dialog does.
bool sharingWindowShowing();

// A left-aligned label that wraps.
GtkWidget* wrappedLabel(const std::string& text);

// A themed icon (the desktop's icon theme always has it; a text symbol may
// have no glyph in any installed font) before a wrapped label.
GtkWidget* iconRow(const char* iconName, const std::string& text);

// Connects a signal to a C++ callable the widget owns.
template <typename Handler> void connect(GtkWidget* widget, const char* signal, const char* where, Handler handler)
{
    struct Slot {
        Handler handler;
        const char* where;
    };
    g_signal_connect_data(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        guardCallback(slot->where, [slot] { slot->handler(); });
    }),
        new Slot { std::move(handler), where }, [](gpointer data, GClosure*) { delete static_cast<Slot*>(data); },
        GConnectFlags(0));
}

// Hides the window now and destroys it on a later turn: a signal handler
// of one of its widgets may still be running.
void closeLater(GtkWidget* window);

// The text view's whole text.
std::string textOf(GtkTextView* view);

// An editable text view with the text, in a scrolled window.
GtkWidget* textView(const std::string& text);

// "Cancel" and the window's own action at the end of a row.
struct ButtonRow {
    GtkWidget* row;
    GtkWidget* cancel;
    GtkWidget* action;
};
ButtonRow buttonRow(const char* label, const char* name);

// A row of thumbnails (each named "thumbnail") of the images, at most `side`
// pixels a side.
GtkWidget* thumbnailStrip(const std::vector<std::shared_ptr<const Image>>& images, int side);

// The completion, called at most once whoever calls first (the action's
// button, "Cancel" or closing the window).
template <typename Result> std::function<void(Result)> once(std::function<void(Result)> completion)
{
    auto state = std::make_shared<std::optional<std::function<void(Result)>>>(std::move(completion));
    return [state](Result result) {
        if (auto done = std::exchange(*state, std::nullopt))
            (*done)(result);
    };
}

// Whether the desktop has an application for URLs of the scheme.
bool hasUriSchemeHandler(const char* scheme);

} // namespace platform::sharing
