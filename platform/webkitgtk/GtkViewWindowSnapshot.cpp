// SPDX-License-Identifier: MIT
// The window's picture as a PNG file, drawn view by view, each web view
// from its engine's own snapshot of its page.
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/GtkViewKinds.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <utility>

namespace platform {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

} // namespace

void GtkViewWindow::drawView(cairo_t* cr, View& view, const std::map<const View*, cairo_surface_t*>& pages)
{
    if (view.isHidden())
        return;
    Rect frame = view.frame();
    cairo_save(cr);
    cairo_translate(cr, static_cast<int>(frame.x()), static_cast<int>(frame.y()));
    cairo_rectangle(cr, 0, 0, pixels(frame.width()), pixels(frame.height()));
    cairo_clip(cr);
    cairo_push_group(cr);
    Color color = view.backgroundColor();
    if (color.alpha > 0) {
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        cairo_paint(cr);
    }
    if (auto page = pages.find(&view); page != pages.end()) {
        cairo_set_source_surface(cr, page->second, 0, 0);
        cairo_paint(cr);
    } else if (auto node = m_nodes.find(&view); node != m_nodes.end() && node->second.content
               && node->second.ownsContent && gtk_widget_get_visible(node->second.content)) {
        gtk_widget_draw(node->second.content, cr);
    }
    bool barDrawn = !m_statusBar || &view != m_root.get();
    auto drawBar = [&] {
        if (!std::exchange(barDrawn, true) && gtk_widget_get_visible(m_statusBar->widget()))
            gtk_widget_draw(m_statusBar->widget(), cr);
    };
    for (const auto& subview : view.subviews()) {
        drawView(cr, *subview, pages);
        drawBar(); // over the first subview, under the others
    }
    drawBar();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, view.alpha());
    cairo_restore(cr);
}

std::optional<Error> GtkViewWindow::writeSnapshotPng(const std::filesystem::path& file)
{
    sync();
    if (!gtk_widget_get_visible(m_window) || !gtk_widget_get_window(m_window))
        return Error { "GtkViewWindow", 1, "The window is not shown." };
    // Reading the window back gives no pixels of an accelerated web view:
    // the window is drawn here, view by view, with each web view's own
    // snapshot of its page in its place.
    std::map<const View*, SurfacePtr> pages;
    for (auto& [address, node] : m_nodes) {
        auto view = node.view.lock();
        auto webView = std::dynamic_pointer_cast<WebKitWebView>(view);
        if (!webView || webView->isHidden())
            continue;
        char* folder = g_dir_make_tmp("trellis-snapshot-XXXXXX", nullptr);
        if (!folder)
            continue;
        auto page = std::filesystem::path(folder) / "page.png";
        if (!webView->writeSnapshotPng(page)) {
            cairo_surface_t* surface = cairo_image_surface_create_from_png(page.c_str());
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
                pages.emplace(address, SurfacePtr(surface));
            else
                cairo_surface_destroy(surface);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        g_free(folder);
    }
    sync(); // the snapshots ran the main loop
    // Widgets whose size changed since the last frame are laid out now:
    // drawing one with its size pending draws it at its old size (and GTK
    // reports a critical).
    gtk_container_check_resize(GTK_CONTAINER(m_window));
    std::map<const View*, cairo_surface_t*> surfaces;
    for (auto& [address, surface] : pages)
        surfaces.emplace(address, surface.get());

    int width = gtk_widget_get_allocated_width(m_window);
    int height = gtk_widget_get_allocated_height(m_window);
    SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width), std::max(1, height)));
    cairo_t* cr = cairo_create(image.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    drawView(cr, *m_root, surfaces);
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(image.get(), file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return Error { "GtkViewWindow", 3, cairo_status_to_string(status) };
    return std::nullopt;
}

} // namespace platform
