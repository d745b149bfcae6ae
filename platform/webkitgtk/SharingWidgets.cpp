// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/SharingWidgets.h"

#include <algorithm>

namespace platform::sharing {

namespace {

// A thumbnail of at most `side` pixels a side; nullptr for an empty image.
GdkPixbuf* thumbnailOf(const Image& image, int side)
{
    // An image with no pixels on either side gives no thumbnail; `thumbnailStrip` then leaves it
    // out of the row.
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0)
        return nullptr;
    // `gdk_pixbuf_new_from_data` uses the pixel memory it is given rather than copying it, so the
    // RGBA bytes are copied to the heap here. The destroy callback deletes that copy when the
    // pixbuf's last reference goes.
    auto* pixels = new Bytes(image.rgba());
    // The rows are four bytes a pixel with no padding, eight bits a channel, with alpha.
    GdkPixbuf* full = gdk_pixbuf_new_from_data(pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, image.pixelWidth(),
        image.pixelHeight(), image.pixelWidth() * 4, [](guchar*, gpointer data) { delete static_cast<Bytes*>(data); },
        pixels);
    // The factor brings the longer side down to `side` and never enlarges. A 400×200 image at side
    // 100 gives 0.25, so 100×50; a 50×30 image gives 1.0 and keeps its size.
    const double factor = std::min(1.0, static_cast<double>(side) / std::max(image.pixelWidth(), image.pixelHeight()));
    // Each side is at least one pixel: a 1000×2 image at side 100 would give a height of 0.2, and
    // becomes 100×1.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, std::max(1, static_cast<int>(image.pixelWidth() * factor)),
        std::max(1, static_cast<int>(image.pixelHeight() * factor)), GDK_INTERP_BILINEAR);
    // The scaled pixbuf has its own pixels, so dropping the full one frees the copied bytes. The
    // caller owns the one reference to the result.
    g_object_unref(full);
    return scaled;
}

// Marks the windows `newWindow` makes.
constexpr const char* kSharingWindowKey = "trellis-sharing-window";

// The first widget under `widget` (itself included) with the name.
GtkWidget* findNamed(GtkWidget* widget, const char* name)
{
    // `g_strcmp0` accepts null, so a widget without a name is compared without crashing.
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0)
        return widget;
    GtkWidget* found = nullptr;
    // The search is depth first, in child order, and stops at the first match.
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && !found; child = child->next)
            found = findNamed(GTK_WIDGET(child->data), name);
        // Only the list is freed; the children stay owned by their container.
        g_list_free(children);
    }
    return found;
}

} // namespace

GtkWidget* newWindow(const ParentWindow& parent, const char* title, int width)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // This mark is how `sharingWindowShowing` tells these windows from every other toplevel.
    g_object_set_data(G_OBJECT(window), kSharingWindowKey, GINT_TO_POINTER(1));
    // Escape is the window's Cancel, as in any desktop dialog.
    g_signal_connect(window, "key-press-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer) -> gboolean {
            // Other keys return FALSE and go on to the focused widget.
            if (event->keyval != GDK_KEY_Escape)
                return FALSE;
            // Clicking "cancel" runs that button's own handlers, so the window's completion runs
            // as if the user had clicked it. Without such a button the window is closed later,
            // because this handler runs inside one of its signals.
            guardCallback("sharing window Escape", [widget] {
                if (GtkWidget* cancel = findNamed(widget, "cancel"))
                    gtk_button_clicked(GTK_BUTTON(cancel));
                else
                    closeLater(widget);
            });
            // TRUE stops Escape here, once it has been handled.
            return TRUE;
        }),
        nullptr);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // A height of -1 leaves the height to the content.
    gtk_window_set_default_size(GTK_WINDOW(window), width, -1);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    // The parent may be empty or may give no window; the dialog is then neither transient nor
    // centred.
    if (GtkWidget* owner = parent ? parent() : nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    return window;
}

bool sharingWindowShowing()
{
    GList* windows = gtk_window_list_toplevels();
    bool showing = false;
    // Only a visible marked window counts, so one that `closeLater` has hidden but not yet
    // destroyed does not.
    for (GList* item = windows; item && !showing; item = item->next) {
        showing = g_object_get_data(G_OBJECT(item->data), kSharingWindowKey)
            && gtk_widget_get_visible(GTK_WIDGET(item->data));
    }
    g_list_free(windows);
    return showing;
}

GtkWidget* wrappedLabel(const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    return label;
}

GtkWidget* iconRow(const char* iconName, const std::string& text)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_MENU);
    // The icon sits at the top of the row, beside the first line of a label that wraps.
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), wrappedLabel(text), TRUE, TRUE, 0);
    return row;
}

void closeLater(GtkWidget* window)
{
    // Hiding at once makes `sharingWindowShowing` answer false before the destroy.
    gtk_widget_hide(window);
    // The idle source holds its own reference to the window until it has run, and `g_object_unref`
    // then releases it.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
    }, g_object_ref(window), g_object_unref);
}

std::string textOf(GtkTextView* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    // A null result from GTK becomes an empty string.
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

GtkWidget* textView(const std::string& text)
{
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // The text area is at least 120 pixels high; its width follows the window.
    gtk_widget_set_size_request(scroller, -1, 120);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    return scroller;
}

ButtonRow buttonRow(const char* label, const char* name)
{
    ButtonRow buttons { gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL), gtk_button_new_with_label("Cancel"),
        gtk_button_new_with_label(label) };
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons.row), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons.row), 6);
    // This name is what the Escape handler in `newWindow` looks for.
    gtk_widget_set_name(buttons.cancel, "cancel");
    gtk_widget_set_name(buttons.action, name);
    gtk_container_add(GTK_CONTAINER(buttons.row), buttons.cancel);
    gtk_container_add(GTK_CONTAINER(buttons.row), buttons.action);
    return buttons;
}

GtkWidget* thumbnailStrip(const std::vector<std::shared_ptr<const Image>>& images, int side)
{
    GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (const auto& image : images) {
        // Null images and images without pixels are skipped.
        if (GdkPixbuf* thumbnail = image ? thumbnailOf(*image, side) : nullptr) {
            GtkWidget* picture = gtk_image_new_from_pixbuf(thumbnail);
            gtk_widget_set_name(picture, "thumbnail");
            gtk_box_pack_start(GTK_BOX(strip), picture, FALSE, FALSE, 0);
            // The image widget holds its own reference to the pixbuf, so this one is dropped.
            g_object_unref(thumbnail);
        }
    }
    return strip;
}

bool hasUriSchemeHandler(const char* scheme)
{
    // The answer is a new reference or null, and only its presence matters here.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

} // namespace platform::sharing
