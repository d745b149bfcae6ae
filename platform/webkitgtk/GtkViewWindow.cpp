// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GtkViewWindow.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/ui/Occlusion.h"
#include "platform/webkitgtk/GtkViewKinds.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <algorithm>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <utility>
#include <vector>

// A GtkFixed that asks for its own size request only, whatever its children
// need: a subview larger than its superview (an image covering the host view)
// must not grow its superview, nor the window.
struct TrellisBox {
    GtkFixed parent;
};
struct TrellisBoxClass {
    GtkFixedClass parentClass;
};
G_DEFINE_TYPE(TrellisBox, trellis_box, GTK_TYPE_FIXED)

static void trellisBoxPreferredSize(GtkWidget*, gint* minimum, gint* natural)
{
    *minimum = 0;
    *natural = 0;
}

static void trellis_box_class_init(TrellisBoxClass* boxClass)
{
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(boxClass);
    widgetClass->get_preferred_width = trellisBoxPreferredSize;
    widgetClass->get_preferred_height = trellisBoxPreferredSize;
}

static void trellis_box_init(TrellisBox*) { }

namespace platform {

namespace {

gboolean drawBackground(GtkWidget* widget, cairo_t* cr, gpointer)
{
    auto* color = static_cast<Color*>(g_object_get_data(G_OBJECT(widget), "trellis-background"));
    if (color && color->alpha > 0) {
        cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha);
        cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
        cairo_fill(cr);
    }
    return FALSE; // the children draw after
}

// Answers whether the colour changed.
bool setBackground(GtkWidget* box, Color color)
{
    auto* current = static_cast<Color*>(g_object_get_data(G_OBJECT(box), "trellis-background"));
    if (current && *current == color)
        return false;
    g_object_set_data_full(
        G_OBJECT(box), "trellis-background", new Color(color), [](gpointer data) { delete static_cast<Color*>(data); });
    gtk_widget_queue_draw(box);
    return true;
}

// Where the window grows (or shows a part the toolkit has not painted yet),
// the X server fills it with the window's own background until the toolkit
// paints; the toolkit leaves that unset, which shows black. White, the
// canvas colour of a page that has not painted yet, stands in.
void setServerBackground(GtkWidget* window)
{
#ifdef GDK_WINDOWING_X11
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface || !GDK_IS_X11_WINDOW(surface))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    XSetWindowBackground(display, GDK_WINDOW_XID(surface), WhitePixel(display, DefaultScreen(display)));
#else
    (void)window;
#endif
}

// A web view wholly hidden behind an opaque view (the launch image) is not
// drawn: the engine's draw waits for its web process to hand over a frame,
// and a spinner turning above it would redraw it at every frame and hold the
// main thread in those waits while the web process starts and loads.
constexpr const char* kHiddenKey = "trellis-hidden-behind";

gboolean skipHiddenWebView(GtkWidget* widget, cairo_t*, gpointer)
{
    return g_object_get_data(G_OBJECT(widget), kHiddenKey) ? TRUE : FALSE;
}

// The children of a GtkFixed, in drawing order.
std::vector<GtkWidget*> childrenOf(GtkWidget* box)
{
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* item = list; item; item = item->next)
        children.push_back(GTK_WIDGET(item->data));
    g_list_free(list);
    return children;
}

} // namespace

GtkViewWindow::GtkViewWindow(
    std::shared_ptr<View> root, const std::string& title, StatusBar* statusBar, Screen* screen)
    : m_root(std::move(root))
    , m_screen(screen)
    , m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
    , m_overlay(gtk_overlay_new())
{
    g_object_ref_sink(m_window);
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
    gtk_widget_show(m_overlay);
    if (statusBar)
        m_statusBar = std::make_unique<GtkStatusBarStrip>(*statusBar, title);
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    g_signal_connect(m_window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) {
        guardCallback("GtkViewWindow configure-event",
            [&] { static_cast<GtkViewWindow*>(data)->windowResized(event->width, event->height); });
        return FALSE;
    }),
        this);
    // Set again whenever the toolkit may have set its own (none).
    for (const char* signal : { "realize", "style-updated", "map" })
        g_signal_connect(m_window, signal, G_CALLBACK(setServerBackground), nullptr);
    connectWindowEvents();
    m_root->setTreeChangeObserver([this] { scheduleSync(); });
    sync();
}

void GtkViewWindow::connectWindowEvents()
{
    // Closing the window hides it unless the owner handles the request;
    // whoever owns this object decides when it goes.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* self = static_cast<GtkViewWindow*>(data);
        if (!self->m_events.closeRequested)
            return gtk_widget_hide_on_delete(widget);
        guardCallback("GtkViewWindow delete-event", [&] { self->m_events.closeRequested(); });
        return TRUE;
    }),
        this);
    for (const char* signal : { "focus-in-event", "focus-out-event" }) {
        g_signal_connect(m_window, signal, G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, gpointer data) -> gboolean {
            auto* self = static_cast<GtkViewWindow*>(data);
            if (self->m_events.focusChanged)
                guardCallback("GtkViewWindow focus event", [&] { self->m_events.focusChanged(event->in != 0); });
            return FALSE;
        }),
            this);
    }
    g_signal_connect(m_window, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
            auto* self = static_cast<GtkViewWindow*>(data);
            const bool hidden
                = (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
            if (hidden != std::exchange(self->m_hidden, hidden) && self->m_events.hiddenChanged)
                guardCallback("GtkViewWindow window-state-event", [&] { self->m_events.hiddenChanged(hidden); });
            return FALSE;
        }),
        this);
}

GtkViewWindow::~GtkViewWindow()
{
    m_root->setTreeChangeObserver(nullptr);
    if (m_syncSource)
        g_source_remove(m_syncSource);
    g_signal_handlers_disconnect_by_data(m_window, this);
    // Web view widgets belong to their views: take them out before the boxes go.
    for (auto& [view, node] : m_nodes)
        releaseContent(node);
    removeStatusBar();
    gtk_widget_destroy(m_window);
    for (auto& [view, node] : m_nodes)
        g_object_unref(node.box);
    g_object_unref(m_window);
}

void GtkViewWindow::show()
{
    sync();
    gtk_widget_show(m_window);
}

bool GtkViewWindow::waitUntilDrawn(double unmappedSeconds, double mappedSeconds)
{
    struct Wait {
        bool drawn { false };
        bool timedOut { false };
        bool mapped { false };
        guint timer { 0 };
        double mappedSeconds { 0 };
        // (Re)starts the time limit: `seconds` from now.
        void limit(double seconds)
        {
            if (timer)
                g_source_remove(timer);
            timer = g_timeout_add(
                static_cast<guint>(std::max(0.0, seconds) * 1000),
                +[](gpointer data) {
                    auto* wait = static_cast<Wait*>(data);
                    wait->timedOut = true;
                    wait->timer = 0;
                    return G_SOURCE_REMOVE;
                },
                this);
        }
        // The window is on the display and will draw: a busy machine may
        // take its time, so the draw gets the longer limit from here.
        void onDisplay()
        {
            if (!std::exchange(mapped, true) && !timedOut)
                limit(mappedSeconds);
        }
    } wait;
    wait.mappedSeconds = mappedSeconds;
    wait.limit(unmappedSeconds);
    const gulong drawHandler
        = g_signal_connect_after(m_window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
              static_cast<Wait*>(data)->drawn = true;
              return FALSE;
          }),
            &wait);
    const gulong mapHandler
        = g_signal_connect_after(m_window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
              static_cast<Wait*>(data)->onDisplay();
              return FALSE;
          }),
            &wait);
    if (GdkWindow* surface = gtk_widget_get_window(m_window); surface && gdk_window_is_viewable(surface))
        wait.onDisplay();
    while (!wait.drawn && !wait.timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (wait.timer)
        g_source_remove(wait.timer);
    g_signal_handler_disconnect(m_window, drawHandler);
    g_signal_handler_disconnect(m_window, mapHandler);
    gdk_display_flush(gtk_widget_get_display(m_window));
    return wait.drawn;
}

void GtkViewWindow::setRoot(std::shared_ptr<View> root, const std::string& title, StatusBar* statusBar)
{
    m_root->setTreeChangeObserver(nullptr);
    removeStatusBar();
    m_root = std::move(root);
    if (statusBar)
        m_statusBar = std::make_unique<GtkStatusBarStrip>(*statusBar, title);
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    m_root->setTreeChangeObserver([this] { scheduleSync(); });
    if (gtk_widget_get_realized(m_window)) {
        // The next sync builds the new tree and drops the old one's widgets.
        windowResized(gtk_widget_get_allocated_width(m_window), gtk_widget_get_allocated_height(m_window));
        return;
    }
    sync();
}

void GtkViewWindow::setEvents(Events events)
{
    m_events = std::move(events);
    if (m_events.focusChanged && gtk_window_is_active(GTK_WINDOW(m_window)))
        m_events.focusChanged(true);
}

void GtkViewWindow::removeStatusBar()
{
    if (!m_statusBar)
        return;
    if (GtkWidget* parent = gtk_widget_get_parent(m_statusBar->widget()))
        gtk_container_remove(GTK_CONTAINER(parent), m_statusBar->widget());
    m_statusBar.reset();
}

void GtkViewWindow::present()
{
    gtk_window_present(GTK_WINDOW(m_window));
}

void GtkViewWindow::windowResized(int width, int height)
{
    if (m_screen)
        m_screen->setInterfaceSize(width, height);
    Rect frame = m_root->frame();
    if (pixels(frame.width()) != width || pixels(frame.height()) != height)
        m_root->setFrame(makeRect(0, 0, width, height));
    sync();
}

void GtkViewWindow::scheduleSync()
{
    if (m_syncSource)
        return;
    // Before the toolkit's layout and paint of the next frame, once for all
    // the changes made until then.
    m_syncSource = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkViewWindow*>(data);
            self->m_syncSource = 0;
            guardCallback("GtkViewWindow sync", [&] { self->sync(); });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkViewWindow::sync()
{
    if (m_syncSource)
        g_source_remove(std::exchange(m_syncSource, 0));
    std::vector<const View*> before;
    for (auto& [view, node] : m_nodes)
        before.push_back(view);
    m_seen.clear();
    GtkWidget* rootBox = syncView(m_root);
    if (gtk_bin_get_child(GTK_BIN(m_overlay)) != rootBox) {
        if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_overlay)))
            gtk_container_remove(GTK_CONTAINER(m_overlay), old);
        gtk_container_add(GTK_CONTAINER(m_overlay), rootBox);
        ++m_widgetUpdates;
    }
    for (const View* view : before) {
        if (!m_seen.count(view))
            dropNode(view);
    }
    for (auto& [view, node] : m_nodes) {
        if (!node.content || node.ownsContent)
            continue;
        const bool hidden = isHiddenBehindOpaqueView(*m_root, *view);
        if (hidden != (g_object_get_data(G_OBJECT(node.content), kHiddenKey) != nullptr)) {
            g_object_set_data(G_OBJECT(node.content), kHiddenKey, hidden ? GINT_TO_POINTER(1) : nullptr);
            if (!hidden)
                gtk_widget_queue_draw(node.content);
        }
    }
}

void GtkViewWindow::releaseContent(Node& node)
{
    if (!node.content)
        return;
    if (!node.ownsContent) {
        g_signal_handlers_disconnect_by_func(node.content, reinterpret_cast<gpointer>(skipHiddenWebView), nullptr);
        g_object_set_data(G_OBJECT(node.content), kHiddenKey, nullptr);
        g_object_remove_weak_pointer(G_OBJECT(node.content), reinterpret_cast<gpointer*>(&node.content));
    }
    if (node.content && gtk_widget_get_parent(node.content) == node.box)
        gtk_container_remove(GTK_CONTAINER(node.box), node.content);
    if (node.content && node.ownsContent)
        g_object_unref(node.content);
    node.content = nullptr;
}

void GtkViewWindow::dropNode(const View* view)
{
    auto found = m_nodes.find(view);
    if (found == m_nodes.end())
        return;
    Node& node = found->second;
    releaseContent(node);
    if (GtkWidget* parent = gtk_widget_get_parent(node.box))
        gtk_container_remove(GTK_CONTAINER(parent), node.box);
    g_object_unref(node.box);
    m_nodes.erase(found);
    ++m_widgetUpdates;
}

GtkWidget* GtkViewWindow::createContent(View& view, bool& owned)
{
    owned = false;
    if (auto* webView = dynamic_cast<WebKitWebView*>(&view))
        return webView->widget();
    // Image views, spinners, labels and buttons: widgets of the window's own.
    owned = true;
    return createViewKindWidget(view);
}

bool GtkViewWindow::updateContent(View& view, Node& node)
{
    // Content fills its box (sized with it in syncView); a web view shows no
    // other state of its view.
    return node.ownsContent && updateViewKindWidget(view, node.content);
}

GtkWidget* GtkViewWindow::syncView(const std::shared_ptr<View>& view)
{
    auto found = m_nodes.find(view.get());
    if (found != m_nodes.end() && found->second.view.lock() != view) {
        // The address was reused by a new view.
        dropNode(view.get());
        found = m_nodes.end();
    }
    if (found == m_nodes.end()) {
        Node node;
        node.view = view;
        node.box = GTK_WIDGET(g_object_new(trellis_box_get_type(), nullptr));
        g_object_ref_sink(node.box);
        g_signal_connect(node.box, "draw", G_CALLBACK(drawBackground), nullptr);
        found = m_nodes.emplace(view.get(), node).first;
        Node& added = found->second;
        added.content = createContent(*view, added.ownsContent);
        if (added.content) {
            if (GtkWidget* parent = gtk_widget_get_parent(added.content))
                gtk_container_remove(GTK_CONTAINER(parent), added.content);
            gtk_fixed_put(GTK_FIXED(added.box), added.content, 0, 0);
            gtk_widget_show(added.content);
            // A view's own widget may go before this window notices: forget it then.
            if (!added.ownsContent) {
                g_object_add_weak_pointer(G_OBJECT(added.content), reinterpret_cast<gpointer*>(&added.content));
                g_signal_connect(added.content, "draw", G_CALLBACK(skipHiddenWebView), nullptr);
            }
        }
        ++m_widgetUpdates;
    }
    Node& node = found->second; // map references stay valid while other nodes come and go
    m_seen.insert(view.get());

    Shown& shown = node.shown;
    Rect frame = view->frame();
    int width = pixels(frame.width());
    int height = pixels(frame.height());
    if (!shown.known || shown.width != width || shown.height != height) {
        // The root's box fills the window, which must not be held at the
        // root's size (the user may make it smaller): the window is resized
        // to the root instead.
        if (view == m_root) {
            if (gtk_widget_get_visible(m_window))
                gtk_window_resize(GTK_WINDOW(m_window), std::max(1, width), std::max(1, height));
            else
                gtk_window_set_default_size(GTK_WINDOW(m_window), std::max(1, width), std::max(1, height));
            if (m_statusBar)
                gtk_widget_set_size_request(
                    m_statusBar->widget(), std::max(1, width), static_cast<int>(StatusBar::kThickness));
        } else
            gtk_widget_set_size_request(node.box, width, height);
        if (node.content)
            gtk_widget_set_size_request(node.content, width, height);
        shown.width = width;
        shown.height = height;
        ++m_widgetUpdates;
    }
    // A web view's page paints its own canvas; its view's colour would show
    // only where the engine has not drawn yet (before its first paint, and
    // for a few frames after each resize) and flash there: the box stays clear.
    const bool pagePaints = node.content && !node.ownsContent;
    if (setBackground(node.box, pagePaints ? Color::clear() : view->backgroundColor()))
        ++m_widgetUpdates;
    if (!shown.known || shown.alpha != view->alpha()) {
        gtk_widget_set_opacity(node.box, view->alpha());
        shown.alpha = view->alpha();
        ++m_widgetUpdates;
    }
    if (!shown.known || shown.visible != !view->isHidden()) {
        gtk_widget_set_visible(node.box, !view->isHidden());
        shown.visible = !view->isHidden();
        ++m_widgetUpdates;
    }
    if (!shown.known || shown.sensitive != view->isUserInteractionEnabled()) {
        gtk_widget_set_sensitive(node.box, view->isUserInteractionEnabled());
        shown.sensitive = view->isUserInteractionEnabled();
        ++m_widgetUpdates;
    }
    shown.known = true;
    if (updateContent(*view, node))
        ++m_widgetUpdates;
    syncChildren(node, *view);
    return node.box;
}

void GtkViewWindow::syncChildren(Node& node, View& view)
{
    // The subviews' boxes, in order, after the content (if any).
    std::vector<GtkWidget*> wanted;
    if (node.content)
        wanted.push_back(node.content);
    std::vector<std::pair<Node*, Rect>> placed;
    for (const auto& subview : view.subviews()) {
        wanted.push_back(syncView(subview));
        placed.emplace_back(&m_nodes.at(subview.get()), subview->frame());
    }
    // The status bar lies over the application's own view (the root's
    // first subview) and under whatever the window shows above it (an
    // interstitial covers it).
    if (m_statusBar && &view == m_root.get())
        wanted.insert(wanted.begin() + std::min<std::size_t>(wanted.size(), node.content ? 2 : 1), m_statusBar->widget());
    if (auto current = childrenOf(node.box); current != wanted) {
        // The children that stay in order at the front stay put: taking a
        // web view out of its box and putting it back unrealizes it, and it
        // shows nothing until its size next changes.
        std::size_t kept = 0;
        while (kept < current.size() && kept < wanted.size() && current[kept] == wanted[kept])
            ++kept;
        for (std::size_t i = kept; i < current.size(); ++i)
            gtk_container_remove(GTK_CONTAINER(node.box), current[i]);
        for (std::size_t i = kept; i < wanted.size(); ++i) {
            GtkWidget* child = wanted[i];
            if (GtkWidget* parent = gtk_widget_get_parent(child))
                gtk_container_remove(GTK_CONTAINER(parent), child);
            gtk_fixed_put(GTK_FIXED(node.box), child, 0, 0);
            for (auto& [placedNode, frame] : placed) {
                if (placedNode->box == child)
                    placedNode->shown.x = placedNode->shown.y = 0;
            }
        }
        ++m_widgetUpdates;
    }
    for (auto& [child, frame] : placed) {
        int x = static_cast<int>(frame.x());
        int y = static_cast<int>(frame.y());
        if (child->shown.x == x && child->shown.y == y)
            continue;
        gtk_fixed_move(GTK_FIXED(node.box), child->box, x, y);
        child->shown.x = x;
        child->shown.y = y;
        ++m_widgetUpdates;
    }
}

int GtkViewWindow::pixels(double value)
{
    return std::max(0, static_cast<int>(value + 0.5));
}

} // namespace platform
