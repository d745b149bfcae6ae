// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/GtkViewKinds.h"

#include "platform/foundation/CallbackGuard.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace platform {

namespace {

// Typed data kept on a widget, freed with it.
template <typename T> T* widgetData(GtkWidget* widget, const char* key)
{
    // Returns null when nothing is stored under the key; the cast assumes the value was stored by
    // setWidgetData with the same T for that key.
    return static_cast<T*>(g_object_get_data(G_OBJECT(widget), key));
}

template <typename T> void setWidgetData(GtkWidget* widget, const char* key, T value)
{
    // The value is copied to the heap and deleted by the destroy callback, which GLib runs when
    // the key is set again or the widget is finalized, so a replaced value is freed at once.
    g_object_set_data_full(
        G_OBJECT(widget), key, new T(std::move(value)), [](gpointer data) { delete static_cast<T*>(data); });
}

std::string cssColor(Color color)
{
    // Colour channels in 0..1 are scaled to 0..255 and rounded (red 0.5 gives int(128.0) = 128),
    // while alpha stays a fraction, printed by std::to_string (0.18 gives "0.180000").
    return "rgba(" + std::to_string(int(color.red * 255 + 0.5)) + "," + std::to_string(int(color.green * 255 + 0.5))
        + "," + std::to_string(int(color.blue * 255 + 0.5)) + "," + std::to_string(color.alpha) + ")";
}

// Replaces the widget's own style sheet (one per widget).
void setWidgetCss(GtkWidget* widget, const std::string& css)
{
    auto* current = widgetData<std::string>(widget, "trellis-css");
    // An unchanged sheet returns early, so the provider is not reloaded and the widget is not
    // restyled on every update.
    if (current && *current == css)
        return;
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "trellis-css-provider"));
    // The provider is created once per widget at application priority; the widget's data owns it
    // and unrefs it when the widget is finalized.
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data_full(G_OBJECT(widget), "trellis-css-provider", provider, g_object_unref);
    }
    // Loading replaces everything the provider held before, which keeps one sheet per widget;
    // parse errors are not reported.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    setWidgetData(widget, "trellis-css", css);
}

// --- Image views --------------------------------------------------------------------

struct ImageSurface {
    // Holding the image keeps it alive, so the pointer comparison in surfaceFor cannot match a
    // later Image that reuses a freed address.
    std::shared_ptr<const Image> image;
    cairo_surface_t* surface { nullptr };
    ~ImageSurface()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

// A cairo surface of the image's pixels (premultiplied), made once per image.
cairo_surface_t* surfaceFor(GtkWidget* widget, const std::shared_ptr<const Image>& image)
{
    // One surface is cached per widget, keyed by Image object identity: it is rebuilt only when
    // the view holds a different Image object.
    auto* cached = widgetData<std::shared_ptr<ImageSurface>>(widget, "trellis-image-surface");
    if (cached && (*cached)->image == image)
        return (*cached)->surface;
    auto made = std::make_shared<ImageSurface>();
    made->image = image;
    made->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->pixelWidth(), image->pixelHeight());
    // Flushing before writing straight into the pixel buffer, and marking it dirty afterwards,
    // brackets direct access as cairo requires.
    cairo_surface_flush(made->surface);
    unsigned char* data = cairo_image_surface_get_data(made->surface);
    int stride = cairo_image_surface_get_stride(made->surface);
    const auto& rgba = image->rgba();
    for (int y = 0; y < image->pixelHeight(); ++y) {
        // Rows are `stride` bytes apart, which can exceed width * 4, so each row starts from its
        // own offset.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image->pixelWidth(); ++x) {
            // The source is tightly packed row-major RGBA, four bytes per pixel.
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * image->pixelWidth() + x) * 4];
            std::uint32_t alpha = p[3];
            // Premultiplying rounds to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255
            // = 100.
            auto premultiply = [alpha](std::uint32_t channel) { return (channel * alpha + 127) / 255; };
            // CAIRO_FORMAT_ARGB32 is a native-endian 32-bit word: alpha in the top byte, then red,
            // green and blue.
            row[x] = alpha << 24 | premultiply(p[0]) << 16 | premultiply(p[1]) << 8 | premultiply(p[2]);
        }
    }
    cairo_surface_mark_dirty(made->surface);
    // Storing replaces the previous ImageSurface; its destructor frees the old surface once no
    // shared_ptr holds it.
    setWidgetData(widget, "trellis-image-surface", made);
    return made->surface;
}

gboolean drawImageView(GtkWidget* widget, cairo_t* cr, gpointer)
{
    // Staying FALSE without a live image view lets default drawing run; TRUE stops further draw
    // handlers.
    gboolean handled = FALSE;
    guardCallback("GtkViewWindow image draw", [&] {
        auto* weak = widgetData<std::weak_ptr<View>>(widget, "trellis-view");
        // The view is reached through the weak pointer set at creation, so a view that is gone
        // draws nothing.
        auto view = weak ? std::dynamic_pointer_cast<ImageView>(weak->lock()) : nullptr;
        if (!view || !view->image())
            return;
        const auto& image = view->image();
        cairo_surface_t* surface = surfaceFor(widget, image);
        double width = gtk_widget_get_allocated_width(widget);
        double height = gtk_widget_get_allocated_height(widget);
        cairo_save(cr);
        // Turn about the centre; the image then spans the turned box.
        cairo_translate(cr, width / 2, height / 2);
        cairo_rotate(cr, view->rotation());
        double turnedWidth = width, turnedHeight = height;
        // A swap happens when the angle is nearer a quarter turn than a half turn: pi/2 gives
        // fmod(3pi/4, pi) = 3pi/4 > pi/2, so it swaps; pi gives pi/4, so it doesn't.
        if (std::fmod(std::abs(view->rotation()) + M_PI / 4, M_PI) > M_PI / 2)
            std::swap(turnedWidth, turnedHeight);
        cairo_translate(cr, -turnedWidth / 2, -turnedHeight / 2);
        // This maps image pixels onto the turned box, stretching each axis on its own: a 200x100
        // image in a 50x100 turned box scales by 0.25 and 1.0.
        cairo_scale(cr, turnedWidth / image->pixelWidth(), turnedHeight / image->pixelHeight());
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // The edges keep the image's own colours when stretched.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
        handled = TRUE;
    });
    return handled;
}

// The raw image pointer is kept only to compare with the next update and is never dereferenced.
struct ImageShown {
    const Image* image { nullptr };
    double rotation { 0 };
};

// --- Labels and buttons -------------------------------------------------------------

PangoAttrList* textAttributes(Color color, double size)
{
    PangoAttrList* attributes = pango_attr_list_new();
    // Pango takes 16-bit channels, so 1.0 becomes 65535; values are truncated, not rounded.
    pango_attr_list_insert(attributes,
        pango_attr_foreground_new(
            guint16(color.red * 65535), guint16(color.green * 65535), guint16(color.blue * 65535)));
    pango_attr_list_insert(attributes, pango_attr_foreground_alpha_new(guint16(color.alpha * 65535)));
    // The size is absolute in device units times PANGO_SCALE, so 17 becomes 17 * 1024 = 17408.
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(int(size * PANGO_SCALE)));
    // The caller owns the returned list and unrefs it after handing it to a label, which keeps its
    // own reference.
    return attributes;
}

bool updateLabel(Label& label, GtkWidget* widget)
{
    struct LabelShown {
        std::string text;
        Color color;
        double size { 0 };
        TextAlignment alignment { TextAlignment::Left };
        int lines { -2 };
        bool operator==(const LabelShown&) const = default;
    };
    LabelShown wanted { label.text(), label.textColor(), label.fontSize(), label.textAlignment(),
        label.numberOfLines() };
    auto* shown = widgetData<LabelShown>(widget, "trellis-shown");
    // When nothing that the label shows has changed, it returns false without any GTK calls.
    if (shown && *shown == wanted)
        return false;
    GtkLabel* gtkLabel = GTK_LABEL(widget);
    gtk_label_set_text(gtkLabel, wanted.text.c_str());
    PangoAttrList* attributes = textAttributes(wanted.color, wanted.size);
    gtk_label_set_attributes(gtkLabel, attributes);
    pango_attr_list_unref(attributes);
    // xalign places the text block within the label's allocation, while justification below aligns
    // the lines inside a wrapped block; both are needed.
    float xalign = wanted.alignment == TextAlignment::Left ? 0.0f
        : wanted.alignment == TextAlignment::Center        ? 0.5f
                                                           : 1.0f;
    gtk_label_set_xalign(gtkLabel, xalign);
    gtk_label_set_justify(gtkLabel,
        wanted.alignment == TextAlignment::Left         ? GTK_JUSTIFY_LEFT
            : wanted.alignment == TextAlignment::Center ? GTK_JUSTIFY_CENTER
                                                        : GTK_JUSTIFY_RIGHT);
    // One line means no wrapping. Zero means unlimited, passed to GTK as -1. Any other count wraps
    // and caps the lines, which GTK applies only with ellipsizing on.
    gtk_label_set_line_wrap(gtkLabel, wanted.lines != 1);
    gtk_label_set_lines(gtkLabel, wanted.lines == 0 ? -1 : wanted.lines);
    gtk_label_set_ellipsize(gtkLabel, PANGO_ELLIPSIZE_END);
    setWidgetData(widget, "trellis-shown", wanted);
    return true;
}

bool updateButton(Button& button, GtkWidget* widget)
{
    struct ButtonShown {
        std::string title;
        Color color;
        double size { 0 };
        bool enabled { false };
        bool operator==(const ButtonShown&) const = default;
    };
    ButtonShown wanted { button.title(), button.titleColor(), button.fontSize(), button.isEnabled() };
    auto* shown = widgetData<ButtonShown>(widget, "trellis-shown");
    if (shown && *shown == wanted)
        return false;
    gtk_button_set_label(GTK_BUTTON(widget), wanted.title.c_str());
    // The title's label is a child that gtk_button_set_label creates; colour and size go onto that
    // child, and only if it is a GtkLabel.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child && GTK_IS_LABEL(child)) {
        Color color = wanted.color;
        // A disabled title fades to 35 % of its alpha: 1.0 becomes 0.35.
        if (!wanted.enabled)
            color.alpha *= 0.35;
        PangoAttrList* attributes = textAttributes(color, wanted.size);
        gtk_label_set_attributes(GTK_LABEL(child), attributes);
        pango_attr_list_unref(attributes);
    }
    // Insensitivity also keeps the button from emitting clicks.
    gtk_widget_set_sensitive(widget, wanted.enabled);
    // The theme's own button faces (a light one under the pointer) would
    // hide a light title: the button draws nothing of its own but a tint of
    // its title's colour under the pointer and while pressed, over its view's
    // background.
    const Color title = wanted.color;
    // Tints keep the title's RGB and replace its alpha.
    auto tint = [&](double alpha) { return cssColor(Color { title.red, title.green, title.blue, alpha }); };
    setWidgetCss(widget,
        "button { background-image: none; background-color: transparent; border-color: transparent;"
        " box-shadow: none; text-shadow: none; outline-color: "
            + tint(0.5) + "; }"
            + " button:hover { background-color: " + tint(0.18) + "; }"
            + " button:active { background-color: " + tint(0.3) + "; }");
    // The snapshot is recorded last, so the next update compares against what was applied.
    setWidgetData(widget, "trellis-shown", wanted);
    return true;
}

} // namespace

GtkWidget* createViewKindWidget(View& view)
{
    GtkWidget* widget = nullptr;
    // The kinds are tested in this order and the first match decides the widget.
    if (dynamic_cast<ImageView*>(&view)) {
        widget = gtk_drawing_area_new();
        g_signal_connect(widget, "draw", G_CALLBACK(drawImageView), nullptr);
    } else if (dynamic_cast<ActivityIndicatorView*>(&view)) {
        widget = gtk_spinner_new();
    } else if (dynamic_cast<Label*>(&view)) {
        widget = gtk_label_new(nullptr);
    } else if (dynamic_cast<Button*>(&view)) {
        widget = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK.
        g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer) {
            guardCallback("GtkViewWindow button click", [&] {
                auto* weak = widgetData<std::weak_ptr<View>>(GTK_WIDGET(button), "trellis-view");
                // A click after the view is gone does nothing.
                if (auto view = weak ? std::dynamic_pointer_cast<Button>(weak->lock()) : nullptr)
                    view->sendAction();
            });
        }),
            nullptr);
    }
    if (!widget)
        return nullptr;
    // Sinking the floating reference gives the caller a plain reference, so removing the widget
    // from a container does not destroy it.
    g_object_ref_sink(widget);
    // weak_from_this is empty unless the view is owned by a shared_ptr; then draws and clicks find
    // no view.
    setWidgetData(widget, "trellis-view", view.weak_from_this());
    // No snapshot exists yet, so the first update applies the full state.
    updateViewKindWidget(view, widget);
    return widget;
}

bool updateViewKindWidget(View& view, GtkWidget* widget)
{
    if (!widget)
        return false;
    if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
        ImageShown wanted { imageView->image().get(), imageView->rotation() };
        auto* shown = widgetData<ImageShown>(widget, "trellis-shown");
        // Only the image pointer and rotation are compared; drawing happens later, in
        // drawImageView.
        if (shown && shown->image == wanted.image && shown->rotation == wanted.rotation)
            return false;
        setWidgetData(widget, "trellis-shown", wanted);
        gtk_widget_queue_draw(widget);
        return true;
    }
    if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(&view)) {
        bool changed = false;
        bool active = spinner->isAnimating();
        gboolean running = FALSE;
        // The spinner's running state is read from the widget itself rather than tracked
        // separately.
        g_object_get(widget, "active", &running, nullptr);
        if (bool(running) != active) {
            if (active)
                gtk_spinner_start(GTK_SPINNER(widget));
            else
                gtk_spinner_stop(GTK_SPINNER(widget));
            changed = true;
        }
        if (gtk_widget_get_visible(widget) != spinner->isShowingSpinner()) {
            gtk_widget_set_visible(widget, spinner->isShowingSpinner());
            changed = true;
        }
        // The colour sheet is rebuilt each time, but setWidgetCss skips an identical string; a
        // colour change is not counted in `changed`.
        setWidgetCss(
            widget, "spinner { color: " + cssColor(ActivityIndicatorView::colorForStyle(spinner->style())) + "; }");
        return changed;
    }
    if (auto* label = dynamic_cast<Label*>(&view))
        return updateLabel(*label, widget);
    if (auto* button = dynamic_cast<Button*>(&view))
        return updateButton(*button, widget);
    return false;
}

// --- The status bar ------------------------------------------------------------------

namespace {

gboolean drawStatusBar(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    guardCallback("GtkViewWindow status bar draw", [&] {
        auto& strip = *static_cast<GtkStatusBarStrip*>(data);
        int style = strip.statusBar().style();
        double width = gtk_widget_get_allocated_width(widget);
        double height = gtk_widget_get_allocated_height(widget);
        // Only black opaque paints a background; the other styles leave the strip transparent over
        // what lies beneath.
        if (style == StatusBarStyleBlackOpaque) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
        }
        // Nothing a phone's bar would show is known here (carrier, signal,
        // battery): only the application's name, in the bar's style.
        if (strip.text().empty())
            return;
        // Light content and black opaque take white text; the default style takes black.
        const bool light = style == StatusBarStyleLightContent || style == StatusBarStyleBlackOpaque;
        double shade = light ? 1 : 0;
        cairo_set_source_rgb(cr, shade, shade, shade);
        PangoLayout* layout = gtk_widget_create_pango_layout(widget, strip.text().c_str());
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold 9");
        pango_layout_set_font_description(layout, font);
        // The layout is the width less 6 px on each side, never negative: a 320 px strip gives 308
        // * PANGO_SCALE.
        pango_layout_set_width(layout, static_cast<int>(std::max(0.0, width - 12) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        int textWidth = 0, textHeight = 0;
        pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
        // The text starts at the 6 px margin and is centred vertically: a 20 px strip with 12 px
        // text starts at y = 4.
        cairo_move_to(cr, 6, (height - textHeight) / 2);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
    });
    // Returning FALSE lets children and default drawing follow.
    return FALSE;
}

} // namespace

GtkStatusBarStrip::GtkStatusBarStrip(StatusBar& statusBar, std::string text)
    : m_statusBar(statusBar)
    , m_text(std::move(text))
    , m_widget(gtk_event_box_new())
{
    g_object_ref_sink(m_widget);
    // Without a window of its own, the event box paints onto its parent's surface; being
    // app-paintable lets the draw handler do that.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(m_widget), FALSE);
    gtk_widget_set_app_paintable(m_widget, TRUE);
    // Only the height is fixed here; the width is left unset for the window to set.
    gtk_widget_set_size_request(m_widget, -1, static_cast<int>(StatusBar::kThickness));
    g_signal_connect(m_widget, "draw", G_CALLBACK(drawStatusBar), this);
    g_signal_connect(m_widget, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) {
        guardCallback(
            "GtkViewWindow status bar tap", [&] { static_cast<GtkStatusBarStrip*>(data)->statusBar().tap(); });
        // TRUE keeps the press from reaching widgets beneath the strip.
        return TRUE;
    }),
        this);
    // Each change to the bar runs update, and the constructor runs it once more so the strip
    // starts in the bar's current state.
    m_changes = statusBar.observeChanges([this] { update(); });
    update();
}

GtkStatusBarStrip::~GtkStatusBarStrip()
{
    // Handlers go before the reference, because the widget may outlive the strip while a container
    // still holds it.
    g_signal_handlers_disconnect_by_data(m_widget, this);
    g_object_unref(m_widget);
}

void GtkStatusBarStrip::update()
{
    // Visibility follows the bar, and the queued redraw picks up any change of style.
    gtk_widget_set_visible(m_widget, !m_statusBar.isHidden());
    gtk_widget_queue_draw(m_widget);
}

} // namespace platform
