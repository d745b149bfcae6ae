// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "support/display/ShownWindow.h"

#include <gtk/gtk.h>

namespace platform::test {
namespace {

// Runs the main context for `seconds` (frames are drawn meanwhile).
void spinFor(double seconds)
{
    bool over = false;
    guint timer = g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    spinUntil([&] { return over; }, seconds + 5);
    if (!over)
        g_source_remove(timer);
}

GtkAllocation allocationOf(GtkWidget* widget)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    return allocation;
}

// The window follows the tree when it changes, by itself, and leaves the
// widgets alone while nothing changes (no per-frame work, no resizes).
TEST_F(WebKitGtkTest, WindowSyncsOnChangeAndTouchesOnlyWhatChanged)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    auto strip = View::create(makeRect(0, 200, 320, 40));
    strip->setBackgroundColor(Color { 0, 1, 0, 1 });
    m_window->root()->addSubview(strip);
    GtkWidget* stripBox = nullptr;
    // The added view appears without anyone calling sync.
    ASSERT_TRUE(spinUntil([&] {
        // The window holds an overlay (for the status bar) over the root view's box.
        GtkWidget* rootBox = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(m_window->window()))));
        GList* children = gtk_container_get_children(GTK_CONTAINER(rootBox));
        if (g_list_length(children) == 2)
            stripBox = GTK_WIDGET(g_list_last(children)->data);
        g_list_free(children);
        return stripBox && allocationOf(stripBox).y == 200;
    }));

    // Idle, and changes that change nothing: no widget is touched.
    unsigned long updates = m_window->widgetUpdates();
    int allocations = 0;
    GtkWidget* rootBox = gtk_widget_get_parent(stripBox);
    gulong handler = g_signal_connect(rootBox, "size-allocate",
        G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) { ++*static_cast<int*>(data); }), &allocations);
    spinFor(0.3);
    EXPECT_EQ(allocations, 0); // nothing queued a resize while idle
    strip->setFrame(strip->frame());
    strip->setBackgroundColor(Color { 0, 1, 0, 1 });
    m_window->root()->setAlpha(1.0);
    m_window->sync();
    spinFor(0.2);
    EXPECT_EQ(m_window->widgetUpdates(), updates);
    EXPECT_EQ(allocations, 0);
    g_signal_handler_disconnect(rootBox, handler);

    // Moving the strip moves its box once; the web view's box is left alone.
    strip->setFrame(makeRect(0, 150, 320, 40));
    ASSERT_TRUE(spinUntil([&] { return allocationOf(stripBox).y == 150; }));
    EXPECT_EQ(m_window->widgetUpdates(), updates + 1);

    // Hiding, then removing: one change each.
    strip->setHidden(true);
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(stripBox); }));
    EXPECT_EQ(m_window->widgetUpdates(), updates + 2);
    g_object_ref(stripBox);
    strip->removeFromSuperview();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_parent(stripBox) == nullptr; }));
    g_object_unref(stripBox);
}

// The first child (the kind's widget) of each box in the root view's box.
std::vector<GtkWidget*> contentWidgets(GtkViewWindow& window)
{
    std::vector<GtkWidget*> contents;
    GtkWidget* rootBox = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window.window()))));
    GList* boxes = gtk_container_get_children(GTK_CONTAINER(rootBox));
    for (GList* box = boxes; box; box = box->next) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(box->data));
        contents.push_back(children ? GTK_WIDGET(children->data) : nullptr);
        g_list_free(children);
    }
    g_list_free(boxes);
    return contents;
}

// Image views, spinners, labels and buttons get widgets of their kind that
// follow their views; a click on a button's widget taps the button.
TEST_F(WebKitGtkTest, WindowShowsTheViewKinds)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    auto root = m_window->root();
    auto image = ImageView::create(makeRect(0, 0, 20, 20), Image::fromPixels(1, 1, { 255, 0, 0, 255 }));
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    spinner->startAnimating();
    auto label = Label::create(makeRect(0, 40, 200, 20), "Title");
    auto button = Button::create(makeRect(0, 80, 80, 30), "Done");
    int taps = 0;
    button->setAction([&] { ++taps; });
    for (std::shared_ptr<View> view : std::initializer_list<std::shared_ptr<View>> { image, spinner, label, button })
        root->addSubview(view);
    std::vector<GtkWidget*> contents;
    ASSERT_TRUE(spinUntil([&] {
        contents = contentWidgets(*m_window);
        return contents.size() == 5;
    }));
    // contents[0] is the web view's widget.
    EXPECT_TRUE(GTK_IS_DRAWING_AREA(contents[1]));
    ASSERT_TRUE(GTK_IS_SPINNER(contents[2]));
    gboolean active = FALSE;
    g_object_get(contents[2], "active", &active, nullptr);
    EXPECT_TRUE(active);
    ASSERT_TRUE(GTK_IS_LABEL(contents[3]));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(contents[3])), "Title");
    ASSERT_TRUE(GTK_IS_BUTTON(contents[4]));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(contents[4])), "Done");

    label->setText("Next");
    spinner->stopAnimating();
    ASSERT_TRUE(spinUntil([&] { return std::string(gtk_label_get_text(GTK_LABEL(contents[3]))) == "Next"; }));
    EXPECT_FALSE(gtk_widget_get_visible(contents[2])); // stopped spinners hide
    gtk_button_clicked(GTK_BUTTON(contents[4]));
    EXPECT_EQ(taps, 1);
    button->setEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_sensitive(contents[4]); }));
}

// A snapshot taken right after the tree changed draws every widget at its new
// size: no widget is drawn while its size is still pending (GTK says so
// with a critical).
TEST_F(WebKitGtkTest, SnapshotRightAfterAChangeDrawsLaidOutWidgets)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    m_view->setHidden(true); // no page snapshot runs the main loop meanwhile
    auto label = Label::create(makeRect(0, 40, 200, 20), "Title");
    m_window->root()->addSubview(label);
    m_window->sync();
    ASSERT_TRUE(spinUntil([&] { return contentWidgets(*m_window).size() == 2; }));

    int criticals = 0;
    guint handler = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer data) { ++*static_cast<int*>(data); }, &criticals);
    label->setFrame(makeRect(10, 60, 300, 30));
    TemporaryFolder folder;
    EXPECT_FALSE(m_window->writeSnapshotPng(folder.path() / "shot.png"));
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(criticals, 0);
    GtkWidget* labelWidget = contentWidgets(*m_window)[1];
    EXPECT_EQ(allocationOf(labelWidget).width, 300);
}

// A web view wholly hidden behind an opaque image is not drawn, however
// often a spinner turning above it redraws that area (the engine's draw
// waits for its web process); once the image goes, it draws again.
TEST_F(WebKitGtkTest, AWebViewHiddenBehindAnOpaqueImageIsNotDrawn)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    auto countDraws = +[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return FALSE;
    };
    int pageDraws = 0;
    // Runs only when the web view's own draw ran before it.
    g_signal_connect_after(m_view->widget(), "draw", G_CALLBACK(countDraws), &pageDraws);

    auto root = m_window->root();
    auto image = ImageView::create(root->bounds(), Image::fromPixels(1, 1, { 0, 0, 255, 255 }));
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    spinner->setCenter({ root->bounds().width() / 2, root->bounds().height() / 2 });
    spinner->startAnimating();
    root->addSubview(image);
    root->addSubview(spinner);
    std::vector<GtkWidget*> contents;
    ASSERT_TRUE(spinUntil([&] {
        contents = contentWidgets(*m_window);
        return contents.size() == 3;
    }));
    int spinnerDraws = 0;
    g_signal_connect_after(contents[2], "draw", G_CALLBACK(countDraws), &spinnerDraws);
    ASSERT_TRUE(spinUntil([&] { return spinnerDraws >= 2; })); // the first frames after the change
    pageDraws = 0;
    spinnerDraws = 0;
    ASSERT_TRUE(spinUntil([&] { return spinnerDraws >= 5; }));
    EXPECT_EQ(pageDraws, 0);

    image->removeFromSuperview();
    EXPECT_TRUE(spinUntil([&] { return pageDraws > 0; }));
}

// The lightest and darkest luminance (0-255) the display shows in a widget's
// area, its edges left out; {-1, -1} when it cannot be read.
std::pair<int, int> shownLuminanceRange(GtkWidget* widget)
{
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    const int width = gtk_widget_get_allocated_width(widget) - 8, height = gtk_widget_get_allocated_height(widget) - 8;
    const ShownArea shown(widget, x + 4, y + 4, width, height);
    if (!shown.valid())
        return { -1, -1 };
    int lightest = 0, darkest = 255;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const ShownPixel p = shown.at(column, row);
            const int luminance = (p.red * 299 + p.green * 587 + p.blue * 114) / 1000;
            lightest = std::max(lightest, luminance);
            darkest = std::min(darkest, luminance);
        }
    }
    return { lightest, darkest };
}

// A view laid over the page and taken away again (the status bar's strip
// when the bar comes to overlay the page) leaves the page where it was: it
// goes on showing, though its size did not change.
TEST_F(WebKitGtkTest, ThePageShowsOnWhenAViewOverItGoes)
{
    loadAndWait(writePage("index.html", "<html><body style='margin:0;background:rgb(0,160,0)'></body></html>"));
    ASSERT_TRUE(waitUntilShown(m_window->window(), { { 160, 100, { 0, 160, 0 } } }, "page-before"));
    auto strip = View::create(makeRect(0, 0, 320, 20));
    strip->setBackgroundColor(Color { 0, 0, 1, 1 });
    m_window->root()->addSubview(strip);
    ASSERT_TRUE(waitUntilShown(m_window->window(), { { 160, 10, { 0, 0, 255 } } }, "strip-over-page"));
    strip->removeFromSuperview();
    EXPECT_TRUE(waitUntilShown(m_window->window(), { { 160, 10, { 0, 160, 0 } }, { 160, 100, { 0, 160, 0 } } },
        "strip-gone"));
}

// On a busy machine the window may reach the display and draw only well
// after it was shown: once it is on the display, its draw is waited for
// with the longer limit, not given up at the limit for an unmapped window.
TEST_F(WebKitGtkTest, AWindowOnTheDisplayIsWaitedForUntilItDraws)
{
    Screen screen(makeRect(0, 0, 320, 240));
    auto launch = View::create(makeRect(0, 0, 320, 240));
    launch->setBackgroundColor(Color { 1, 0, 0, 1 });
    GtkViewWindow window(launch, "Launch", nullptr, &screen);
    // The machine is busy between the window's mapping and its first draw.
    g_signal_connect(window.window(), "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
        g_usleep(300 * 1000);
        return FALSE;
    }),
        nullptr);
    window.show();
    EXPECT_TRUE(window.waitUntilDrawn(0.1, 20));
}

// A window that showed one tree (the launch image while the app starts)
// takes another in place: the same window on the display shows the new tree
// with the status bar strip over it and the new title, and the old tree's
// views no longer touch its widgets.
TEST_F(WebKitGtkTest, AWindowTakesANewTreeInPlace)
{
    Screen screen(makeRect(0, 0, 320, 240));
    auto launch = View::create(makeRect(0, 0, 320, 240));
    launch->setBackgroundColor(Color { 1, 0, 0, 1 });
    GtkViewWindow window(launch, "Launch", nullptr, &screen);
    gtk_window_resize(GTK_WINDOW(window.window()), 320, 240);
    window.show();
    ASSERT_TRUE(window.waitUntilDrawn(10, 10));
    EXPECT_TRUE(near(readShownPixel(window.window(), 160, 120), { 255, 0, 0 }));
    GdkWindow* surface = gtk_widget_get_window(window.window());

    StatusBar bar(screen);
    auto app = View::create(makeRect(0, 0, 320, 240));
    app->setBackgroundColor(Color { 0, 0, 1, 1 });
    auto child = View::create(makeRect(0, 200, 320, 40));
    child->setBackgroundColor(Color { 0, 1, 0, 1 });
    app->addSubview(child);
    window.setRoot(app, "App", &bar);
    EXPECT_EQ(window.root(), app);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.window())), "App");
    EXPECT_TRUE(waitUntilShown(window.window(), { { 160, 120, { 0, 0, 255 } }, { 160, 220, { 0, 255, 0 } } }, "new-tree"));
    EXPECT_EQ(gtk_widget_get_window(window.window()), surface);
    // The root's box holds the child's box and the status bar strip.
    GtkWidget* rootBox = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window.window()))));
    GList* children = gtk_container_get_children(GTK_CONTAINER(rootBox));
    EXPECT_EQ(g_list_length(children), 2u);
    g_list_free(children);

    const unsigned long updates = window.widgetUpdates();
    launch->setBackgroundColor(Color { 1, 1, 0, 1 });
    launch->addSubview(View::create(makeRect(0, 0, 10, 10)));
    spinFor(0.2);
    EXPECT_EQ(window.widgetUpdates(), updates);
    EXPECT_TRUE(near(readShownPixel(window.window(), 160, 120), { 0, 0, 255 }));
}

// A button's title stays readable on the display whatever the pointer does:
// a white "Done" on a black bar, as the browser window's toolbar shows it,
// keeps a dark face under the pointer and while pressed.
TEST_F(WebKitGtkTest, AButtonsTitleStaysReadableUnderThePointer)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    keepShownPixels(m_window->window());
    auto bar = View::create(makeRect(0, 196, 320, 44));
    bar->setBackgroundColor(Color::black());
    auto done = Button::create(makeRect(8, 4, 80, 36), "Done");
    done->setTitleColor(Color::white());
    bar->addSubview(done);
    m_window->root()->addSubview(bar);
    GtkWidget* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        std::vector<GtkWidget*> all { m_window->window() };
        for (std::size_t i = 0; i < all.size() && !button; ++i) {
            if (GTK_IS_BUTTON(all[i]))
                button = all[i];
            else if (GTK_IS_CONTAINER(all[i])) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(all[i]));
                for (GList* child = children; child; child = child->next)
                    all.push_back(GTK_WIDGET(child->data));
                g_list_free(children);
            }
        }
        return button && gtk_widget_get_mapped(button);
    }));
    for (GtkStateFlags state : { GTK_STATE_FLAG_NORMAL, GTK_STATE_FLAG_PRELIGHT,
             GtkStateFlags(GTK_STATE_FLAG_PRELIGHT | GTK_STATE_FLAG_ACTIVE) }) {
        SCOPED_TRACE(state);
        gtk_widget_set_state_flags(button, state, TRUE);
        spinFor(0.3);
        auto [lightest, darkest] = shownLuminanceRange(button);
        EXPECT_GT(lightest, 200); // the title
        EXPECT_LT(darkest, 100); // the face around it
    }
}

} // namespace
} // namespace platform::test
