// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"

#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class GtkStatusBarStrip;

// A top-level GTK window that shows a tree of views: each view becomes a
// fixed-position container (its box) at its frame, painted with its
// background colour, hidden and faded as the view says; a view of a kind with
// content (a web view's widget) shows it in its box, under its subviews.
//
// The window follows the tree when it changes: a change anywhere in the tree
// (`View::didChange`) schedules one sync, which runs before the toolkit's
// next layout and paint; an idle tree costs nothing. A sync touches a widget
// only where what it shows differs from the view. Resizing the window
// resizes the root view; with a screen, the window is the application's
// screen: its size becomes the screen's interface size (and orientation),
// which the root view is expected to follow. The window may be made smaller
// than its first size. Main thread only; GTK must be initialised.
class GtkViewWindow final {
public:
    // With a status bar, the window draws it as a strip across its top, with
    // the title in the bar's style, over the root's first subview (the
    // application's own view) and under the root's later subviews (an
    // interstitial covers it). The bar must outlive the window.
    // A screen must outlive the window too.
    GtkViewWindow(std::shared_ptr<View> root, const std::string& title, StatusBar* statusBar = nullptr,
        Screen* screen = nullptr);
    ~GtkViewWindow();
    GtkViewWindow(const GtkViewWindow&) = delete;
    GtkViewWindow& operator=(const GtkViewWindow&) = delete;

    void show();
    // Shows another tree of views in this window, with a status bar strip
    // over it when a bar is given (the application's views after what the
    // window showed while they were being made). The window keeps its place,
    // size and state; the new root takes the window's size.
    void setRoot(std::shared_ptr<View> root, const std::string& title, StatusBar* statusBar = nullptr);
    // Runs the toolkit until the shown window has drawn once and its pixels
    // are on their way to the display; answers whether it drew. It gives up
    // when the window is still not on the display after `unmappedSeconds`
    // (a window manager may keep it unmapped), or has not drawn
    // `mappedSeconds` after it got there.
    bool waitUntilDrawn(double unmappedSeconds, double mappedSeconds);
    // Shows the window (restored when iconified) in front, with the focus.
    void present();
    // Brings the widgets in line with the view tree now.
    void sync();
    // Writes what the window shows (web pages included, each from its web
    // view's own snapshot; the status bar where the window shows it) as a
    // PNG file. Runs the main loop while the web views take their snapshots.
    std::optional<Error> writeSnapshotPng(const std::filesystem::path& file);

    GtkWidget* window() const { return m_window; }
    const std::shared_ptr<View>& root() const { return m_root; }

    // What the user and the window manager do to the window. Without a
    // close handler a close request hides the window; with one the window
    // stays and the handler decides (its owner ends the run). A window that
    // already has the focus when the events are set reports it at once.
    struct Events {
        std::function<void()> closeRequested;
        // The window gained (true) or lost the keyboard focus.
        std::function<void(bool)> focusChanged;
        // The window was iconified or withdrawn (true), or shown again.
        std::function<void(bool)> hiddenChanged;
    };
    void setEvents(Events events);

    // The window size changed: the root view takes it.
    void windowResized(int width, int height);

    // How many GTK calls that change a widget the syncs have made so far
    // (tests check that an unchanged tree makes none).
    unsigned long widgetUpdates() const { return m_widgetUpdates; }

private:
    // What a box and its content show now, compared with the view at each
    // sync. Positions belong to the box's place in its parent.
    struct Shown {
        int width { -1 };
        int height { -1 };
        int x { INT_MIN };
        int y { INT_MIN };
        double alpha { -1 };
        bool visible { false };
        bool sensitive { false };
        bool known { false };
    };
    struct Node {
        std::weak_ptr<View> view;
        GtkWidget* box { nullptr }; // the view's GtkFixed, owned (one reference)
        GtkWidget* content { nullptr }; // the kind's widget inside the box, or none
        bool ownsContent { false }; // a web view's widget belongs to the view
        Shown shown;
    };

    void scheduleSync();
    void drawView(cairo_t* cr, View& view, const std::map<const View*, cairo_surface_t*>& pages);
    // A length in whole pixels: rounded, never negative.
    static int pixels(double value);
    GtkWidget* syncView(const std::shared_ptr<View>& view);
    void syncChildren(Node& node, View& view);
    void dropNode(const View* view);
    void releaseContent(Node& node);

    // The one place that knows the kinds of view: the widget a view of a
    // kind shows inside its box (none for a plain view), and how it follows
    // the view's own state.
    static GtkWidget* createContent(View& view, bool& owned);
    // Answers whether a widget changed.
    static bool updateContent(View& view, Node& node);

    void connectWindowEvents();
    // Takes the status bar strip out of the window, if there is one.
    void removeStatusBar();

    std::shared_ptr<View> m_root;
    Screen* m_screen { nullptr };
    Events m_events;
    bool m_hidden { true }; // iconified or withdrawn, as the last state event said
    GtkWidget* m_window { nullptr };
    GtkWidget* m_overlay { nullptr }; // the window's child: it holds the root view's box
    std::unique_ptr<GtkStatusBarStrip> m_statusBar;
    std::map<const View*, Node> m_nodes;
    std::set<const View*> m_seen; // during a sync: the views still in the tree
    unsigned m_syncSource { 0 };
    unsigned long m_widgetUpdates { 0 };
};

} // namespace platform
