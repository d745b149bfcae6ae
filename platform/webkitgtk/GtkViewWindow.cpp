// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GtkViewWindow.h"

#include "platform/CallbackGuard.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

int pixels(double value)
{
    return std::max(0, static_cast<int>(value + 0.5));
}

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

GtkViewWindow::GtkViewWindow(std::shared_ptr<View> root, const std::string& title)
    : m_root(std::move(root))
    , m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
{
    g_object_ref_sink(m_window);
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    Rect frame = m_root->frame();
    gtk_window_set_default_size(
        GTK_WINDOW(m_window), std::max(1, pixels(frame.width())), std::max(1, pixels(frame.height())));
    g_signal_connect(m_window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) {
        guardCallback("GtkViewWindow configure-event",
            [&] { static_cast<GtkViewWindow*>(data)->windowResized(event->width, event->height); });
        return FALSE;
    }),
        this);
    // Closing the window hides it; whoever owns this object decides when it goes.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    m_root->setTreeChangeObserver([this] { scheduleSync(); });
    sync();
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

void GtkViewWindow::windowResized(int width, int height)
{
    Rect frame = m_root->frame();
    if (pixels(frame.width()) == width && pixels(frame.height()) == height)
        return;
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
    if (gtk_bin_get_child(GTK_BIN(m_window)) != rootBox) {
        if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_window)))
            gtk_container_remove(GTK_CONTAINER(m_window), old);
        gtk_container_add(GTK_CONTAINER(m_window), rootBox);
        ++m_widgetUpdates;
    }
    for (const View* view : before) {
        if (!m_seen.count(view))
            dropNode(view);
    }
}

void GtkViewWindow::releaseContent(Node& node)
{
    if (!node.content)
        return;
    if (!node.ownsContent)
        g_object_remove_weak_pointer(G_OBJECT(node.content), reinterpret_cast<gpointer*>(&node.content));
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
    return nullptr;
}

void GtkViewWindow::updateContent(View&, Node&)
{
    // Content fills its box (sized with it in syncView); a web view shows no
    // other state of its view.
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
        node.box = gtk_fixed_new();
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
            if (!added.ownsContent)
                g_object_add_weak_pointer(G_OBJECT(added.content), reinterpret_cast<gpointer*>(&added.content));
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
        gtk_widget_set_size_request(node.box, width, height);
        if (node.content)
            gtk_widget_set_size_request(node.content, width, height);
        shown.width = width;
        shown.height = height;
        ++m_widgetUpdates;
    }
    if (setBackground(node.box, view->backgroundColor()))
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
    updateContent(*view, node);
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
    if (childrenOf(node.box) != wanted) {
        for (GtkWidget* child : childrenOf(node.box))
            gtk_container_remove(GTK_CONTAINER(node.box), child);
        for (GtkWidget* child : wanted) {
            if (GtkWidget* parent = gtk_widget_get_parent(child))
                gtk_container_remove(GTK_CONTAINER(parent), child);
            gtk_fixed_put(GTK_FIXED(node.box), child, 0, 0);
        }
        for (auto& [child, frame] : placed)
            child->shown.x = child->shown.y = 0;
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

std::optional<Error> GtkViewWindow::writeSnapshotPng(const std::filesystem::path& file)
{
    sync();
    GdkWindow* window = gtk_widget_get_window(m_window);
    if (!window || !gtk_widget_get_visible(m_window))
        return Error { "GtkViewWindow", 1, "The window is not shown." };
    int width = gdk_window_get_width(window);
    int height = gdk_window_get_height(window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
    if (!pixbuf)
        return Error { "GtkViewWindow", 2, "The window could not be read." };
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        Error failure { "GtkViewWindow", 3,
            error && error->message ? error->message : "The PNG could not be written." };
        if (error)
            g_error_free(error);
        return failure;
    }
    return std::nullopt;
}

} // namespace platform
