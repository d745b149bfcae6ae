// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GtkViewWindow.h"

#include "platform/CallbackGuard.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <algorithm>
#include <gtk/gtk.h>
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

void setBackground(GtkWidget* box, Color color)
{
    auto* current = static_cast<Color*>(g_object_get_data(G_OBJECT(box), "trellis-background"));
    if (current && *current == color)
        return;
    g_object_set_data_full(
        G_OBJECT(box), "trellis-background", new Color(color), [](gpointer data) { delete static_cast<Color*>(data); });
    gtk_widget_queue_draw(box);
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
    m_tickCallback = gtk_widget_add_tick_callback(
        m_window,
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            guardCallback("GtkViewWindow tick", [&] { static_cast<GtkViewWindow*>(data)->sync(); });
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    sync();
}

GtkViewWindow::~GtkViewWindow()
{
    gtk_widget_remove_tick_callback(m_window, m_tickCallback);
    g_signal_handlers_disconnect_by_data(m_window, this);
    // Web view widgets belong to their views: take them out before the boxes go.
    for (auto& [view, node] : m_nodes) {
        if (!node.content)
            continue;
        g_object_remove_weak_pointer(G_OBJECT(node.content), reinterpret_cast<gpointer*>(&node.content));
        if (gtk_widget_get_parent(node.content) == node.box)
            gtk_container_remove(GTK_CONTAINER(node.box), node.content);
    }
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

void GtkViewWindow::sync()
{
    for (auto& [view, node] : m_nodes)
        node.seen = false;
    GtkWidget* rootBox = syncView(m_root);
    if (gtk_bin_get_child(GTK_BIN(m_window)) != rootBox) {
        if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_window)))
            gtk_container_remove(GTK_CONTAINER(m_window), old);
        gtk_container_add(GTK_CONTAINER(m_window), rootBox);
    }
    std::vector<const View*> gone;
    for (auto& [view, node] : m_nodes) {
        if (!node.seen)
            gone.push_back(view);
    }
    for (const View* view : gone)
        dropNode(view);
}

void GtkViewWindow::dropNode(const View* view)
{
    auto found = m_nodes.find(view);
    if (found == m_nodes.end())
        return;
    Node& node = found->second;
    if (node.content) {
        g_object_remove_weak_pointer(G_OBJECT(node.content), reinterpret_cast<gpointer*>(&node.content));
        if (gtk_widget_get_parent(node.content) == node.box)
            gtk_container_remove(GTK_CONTAINER(node.box), node.content);
    }
    if (GtkWidget* parent = gtk_widget_get_parent(node.box))
        gtk_container_remove(GTK_CONTAINER(parent), node.box);
    g_object_unref(node.box);
    m_nodes.erase(found);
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
        if (auto* webView = dynamic_cast<WebKitWebView*>(view.get())) {
            node.content = webView->widget();
            if (GtkWidget* parent = gtk_widget_get_parent(node.content))
                gtk_container_remove(GTK_CONTAINER(parent), node.content);
            gtk_fixed_put(GTK_FIXED(node.box), node.content, 0, 0);
            gtk_widget_show(node.content);
        }
        found = m_nodes.emplace(view.get(), node).first;
        // The web view may go before this window notices: forget its widget then.
        if (found->second.content)
            g_object_add_weak_pointer(
                G_OBJECT(found->second.content), reinterpret_cast<gpointer*>(&found->second.content));
    }
    Node& node = found->second;
    node.seen = true;

    Rect frame = view->frame();
    gtk_widget_set_size_request(node.box, pixels(frame.width()), pixels(frame.height()));
    if (node.content)
        gtk_widget_set_size_request(node.content, pixels(frame.width()), pixels(frame.height()));
    setBackground(node.box, view->backgroundColor());
    if (gtk_widget_get_opacity(node.box) != view->alpha())
        gtk_widget_set_opacity(node.box, view->alpha());
    gtk_widget_set_visible(node.box, !view->isHidden());
    gtk_widget_set_sensitive(node.box, view->isUserInteractionEnabled());

    // The subviews' boxes, in order, after the web content (if any).
    std::vector<GtkWidget*> wanted;
    if (node.content)
        wanted.push_back(node.content);
    std::vector<std::pair<GtkWidget*, Rect>> placed;
    for (const auto& subview : view->subviews()) {
        GtkWidget* box = syncView(subview);
        wanted.push_back(box);
        placed.emplace_back(box, subview->frame());
    }
    Node& self = node; // map references stay valid while other nodes come and go
    if (childrenOf(self.box) != wanted) {
        for (GtkWidget* child : childrenOf(self.box))
            gtk_container_remove(GTK_CONTAINER(self.box), child);
        for (GtkWidget* child : wanted) {
            if (GtkWidget* parent = gtk_widget_get_parent(child))
                gtk_container_remove(GTK_CONTAINER(parent), child);
            gtk_fixed_put(GTK_FIXED(self.box), child, 0, 0);
        }
    }
    for (auto& [box, subFrame] : placed)
        gtk_fixed_move(GTK_FIXED(self.box), box, static_cast<int>(subFrame.x()), static_cast<int>(subFrame.y()));
    return self.box;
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
