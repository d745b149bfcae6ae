// SPDX-License-Identifier: MIT
// Sharing from the example page in WebKitGTK: the share window with the
// page's text and image, a chosen target answering the page, the photo
// album in a pictures folder, and mail without a mail client.
#include "AppRun.h"
#include "platform/services/ShareSheet.h"
#include "support/display/ShownWindow.h"
#include "support/loopback/LoopbackServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace trellis::test {

namespace {

// Every widget under `widget` (itself included), depth first.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& into)
{
    into.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            collect(GTK_WIDGET(child->data), into);
        g_list_free(children);
    }
}

std::vector<GtkWidget*> widgetsNamed(GtkWidget* root, const std::string& name)
{
    std::vector<GtkWidget*> all;
    collect(root, all);
    std::vector<GtkWidget*> named;
    for (auto* widget : all) {
        if (name == gtk_widget_get_name(widget))
            named.push_back(widget);
    }
    return named;
}

std::string labelTexts(GtkWidget* root)
{
    std::vector<GtkWidget*> all;
    collect(root, all);
    std::string texts;
    for (auto* widget : all) {
        if (GTK_IS_LABEL(widget))
            texts += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    }
    return texts;
}

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first top-level window with the widget name, if one is shown.
GtkWidget* toplevelNamed(const std::string& name)
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next) {
        if (name == gtk_widget_get_name(GTK_WIDGET(item->data)) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
}

// The share window as its user sees it: every text has its glyphs (no
// missing-glyph boxes) and the window ends below its last button (no empty
// part below its content).
::testing::AssertionResult fitsItsContent(GtkWidget* sheet)
{
    std::vector<GtkWidget*> all;
    collect(sheet, all);
    for (auto* widget : all) {
        if (GTK_IS_LABEL(widget) && pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(GTK_LABEL(widget))))
            return ::testing::AssertionFailure() << "no glyph for a character of \""
                                                 << gtk_label_get_text(GTK_LABEL(widget)) << "\"";
    }
    auto cancel = widgetsNamed(sheet, "cancel");
    if (cancel.empty())
        return ::testing::AssertionFailure() << "no cancel button";
    int x = 0, bottom = 0;
    gtk_widget_translate_coordinates(cancel[0], sheet, 0, gtk_widget_get_allocated_height(cancel[0]), &x, &bottom);
    const int below = gtk_widget_get_allocated_height(sheet) - bottom;
    const int border = static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(sheet)));
    if (below > border + 4)
        return ::testing::AssertionFailure() << below << " px below the last button, " << border << " px of border";
    return ::testing::AssertionSuccess();
}

// Presses a key on the keyboard of the display (XTest, through xdotool):
// the window with the focus gets it.
bool pressKey(const char* key)
{
    const gchar* argv[] = { "xdotool", "key", key, nullptr };
    gint status = 0;
    return g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
               nullptr, &status, nullptr)
        && g_spawn_check_wait_status(status, nullptr);
}

} // namespace

TEST_F(EndToEndTest, OpenWithHandsOverAFileThatStillExists)
{
    // The desktop's only viewer for PDF files: one that copies the file it
    // was started with (as a real viewer reads it, after it started).
    platform::TemporaryFolder apps;
    const auto received = apps.path() / "received.pdf";
    const auto viewer = apps.path() / "viewer.sh";
    std::ofstream(viewer) << "#!/bin/sh\nsleep 0.2\ncp \"$1\" \"" << received.string() << ".part\" && mv \""
                          << received.string() << ".part\" \"" << received.string() << "\"\n";
    ::chmod(viewer.c_str(), 0755);
    std::filesystem::create_directories(apps.path() / "applications");
    std::ofstream(apps.path() / "applications" / "trellis-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Trellis Test Viewer\nExec=" << viewer.string()
        << " %f\nMimeType=application/pdf;\n";
    // GIO finds an application's types through the folder's index.
    std::ofstream(apps.path() / "applications" / "mimeinfo.cache")
        << "[MIME Cache]\napplication/pdf=trellis-test-viewer.desktop;\n";
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string searched
        = apps.path().string() + ":" + (dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    ::setenv("XDG_DATA_DIRS", searched.c_str(), 1);

    const std::string pdf = "%PDF-1.4\n% a document from the page\n";
    TestBundle bundle(TestBundle::config(R"(<feature name="SocialSharing"><param name="ios-package" value="SocialSharing" /></feature>
<content src="index.html" />)"),
        { { "index.html",
            "<!DOCTYPE html><html><body><script src=\"trellis.js\"></script><script>"
            "window.answers = []; document.addEventListener('deviceready', function () { window.ready = true; });"
            "function share() { trellis.exec(function (done) { window.answers.push('ok:' + done); },"
            " function (e) { window.answers.push('error:' + e); }, 'SocialSharing', 'share',"
            " ['A document', null, ['data:application/pdf;base64,' + btoa("
                + platform::Value(pdf).dump() + ")], null]); }</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("share(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.sharing().shareSheet().window() != nullptr; }));
    GtkWidget* sheet = run.sharing().shareSheet().window();
    auto openWith = widgetsNamed(sheet, platform::kActivityTypeOpenWith);
    ASSERT_EQ(openWith.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(openWith[0]));

    // The chooser is up; the page has no answer yet and the file is there.
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (chooser = toplevelNamed("trellis-open-with")) != nullptr; }));
    std::filesystem::path stored;
    for (const auto& entry :
        std::filesystem::recursive_directory_iterator(run.runtime().platform().folders.temporary())) {
        if (entry.path().extension() == ".pdf")
            stored = entry.path();
    }
    ASSERT_FALSE(stored.empty());
    spinUntil([] { return false; }, 0.3);
    EXPECT_EQ(run.evaluate("window.answers.length"), "0");
    EXPECT_TRUE(std::filesystem::exists(stored));

    // The user picks the viewer.
    GAppInfo* chosen = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser));
    ASSERT_TRUE(chosen) << "the chooser offers no application";
    EXPECT_EQ(std::string(g_app_info_get_name(chosen)), "Trellis Test Viewer");
    g_object_unref(chosen);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK)));
    ASSERT_TRUE(run.waitForScript("window.answers.join('|')", "ok:true"));

    // The viewer got the file's bytes, read after the share had answered.
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(received); }));
    EXPECT_EQ(readAll(received), pdf);
    EXPECT_TRUE(std::filesystem::exists(stored));
}

TEST_F(EndToEndTest, ShareWindowShowsTheItemsAndTheChosenTargetAnswersThePage)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.ready"));
    run.evaluate("hello.sharing.shareImage(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.sharing().shareSheet().window() != nullptr; }));
    GtkWidget* sheet = run.sharing().shareSheet().window();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(sheet); }));
    EXPECT_NE(labelTexts(sheet).find("A picture from the app"), std::string::npos);
    EXPECT_EQ(widgetsNamed(sheet, "thumbnail").size(), 1u); // the page's image from www
    // Let it draw, then keep a picture of it for a person to look at.
    spinUntil([] { return false; }, 0.5);
    platform::test::keepShownWindow(sheet, "share-window");

    // A click on "Copy" copies the text and answers the page: completed.
    auto copy = widgetsNamed(sheet, platform::kActivityTypeCopyToPasteboard);
    ASSERT_EQ(copy.size(), 1u);
    gtk_button_clicked(GTK_BUTTON(copy[0]));
    ASSERT_TRUE(run.waitForScript("hello.sharing.answers.join('|')", "share:ok:true"));
    EXPECT_EQ(run.sharing().shareSheet().window(), nullptr);
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(copied), "A picture from the app");
    g_free(copied);

    // Closing the window instead answers not completed.
    run.evaluate("hello.sharing.shareText(); 1");
    ASSERT_TRUE(spinUntil([&] { return run.sharing().shareSheet().window() != nullptr; }));
    sheet = run.sharing().shareSheet().window();
    EXPECT_NE(labelTexts(sheet).find("https://example.org/hello"), std::string::npos);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(sheet); }));
    EXPECT_TRUE(fitsItsContent(sheet));
    gtk_button_clicked(GTK_BUTTON(widgetsNamed(sheet, "cancel").at(0)));
    ASSERT_TRUE(run.waitForScript("hello.sharing.answers.join('|')", "share:ok:true|share:ok:false"));
}

// A share whose image is on a slow web server: the window goes on drawing
// while the image downloads, and the share window comes once it is in.
TEST_F(EndToEndTest, TheWindowKeepsDrawingWhileAShareDownloadsItsWebSource)
{
    // The server answers only once the test lets it (or after 20 s).
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open { false };
        bool answered { false };
    };
    auto gate = std::make_shared<Gate>();
    const std::string png = readAll(exampleBundle() / "www" / "img" / "share.png");
    ASSERT_FALSE(png.empty());
    LoopbackServer server;
    server.route("/slow.png", [gate, png](const LoopbackServer::Request&) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
        gate->answered = true;
        return LoopbackServer::Response { 200, "image/png", png, "", 0 };
    });
    TestBundle bundle(TestBundle::config(R"(<feature name="SocialSharing"><param name="ios-package" value="SocialSharing" /></feature>
<access origin="*" /><content src="index.html" />)"),
        { { "index.html",
            "<!DOCTYPE html><html><body style=\"background: white; margin: 0; height: 100vh\">"
            "<script src=\"trellis.js\"></script><script>"
            "window.answers = []; document.addEventListener('deviceready', function () { window.ready = true; });"
            "function share(url) { trellis.exec(function (done) { window.answers.push('ok:' + done); },"
            " function (e) { window.answers.push('error:' + e); }, 'SocialSharing', 'share',"
            " ['A picture', null, [url], null]); }</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("share('" + server.baseUrl() + "slow.png'); 1");
    ASSERT_TRUE(spinUntil([&] { return server.requestsTo("/slow.png").size() == 1; }));

    // While the server holds the image back, the page changes and the
    // display shows it.
    run.evaluate("document.body.style.background = 'rgb(0, 128, 0)'; 1");
    EXPECT_TRUE(platform::test::waitUntilShown(run.windowWidget(), { { 40, 300, { 0, 128, 0 } } }, "share-downloading"));
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_FALSE(gate->answered) << "the window drew only after the download";
        gate->open = true;
    }
    gate->opened.notify_all();

    // Then the share window, with the downloaded image.
    ASSERT_TRUE(spinUntil([&] { return run.sharing().shareSheet().window() != nullptr; }));
    GtkWidget* sheet = run.sharing().shareSheet().window();
    EXPECT_EQ(widgetsNamed(sheet, "thumbnail").size(), 1u);
    gtk_button_clicked(GTK_BUTTON(widgetsNamed(sheet, "cancel").at(0)));
    ASSERT_TRUE(run.waitForScript("window.answers.join('|')", "ok:false"));
}

// A composer is a desktop dialog: modal over the application's window, the
// only sharing window while it is up, and Escape cancels it (the page hears
// "cancelled"). What it shows is read from the display.
TEST_F(EndToEndTest, EscapeCancelsAComposerThatStandsAloneOverTheWindow)
{
    TestBundle bundle(TestBundle::config(R"(<feature name="SocialSharing"><param name="ios-package" value="SocialSharing" /></feature>
<content src="index.html" />)"),
        { { "index.html",
            "<!DOCTYPE html><html><body><script src=\"trellis.js\"></script><script>"
            "window.answers = []; document.addEventListener('deviceready', function () { window.ready = true; });"
            "function call(name, action, args) { trellis.exec(function (r) { answers.push(name + ':ok:' + r); },"
            " function (e) { answers.push(name + ':error:' + e); }, 'SocialSharing', action, args); }"
            "</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("call('first', 'shareViaTwitter', ['Hello there', null, [], null]); 1");
    GtkWidget* composer = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (composer = toplevelNamed("trellis-composer")) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(composer); }));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(composer)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(composer)), GTK_WINDOW(run.window().window()));
    platform::test::keepShownPixels(composer);
    int dark = 0;
    EXPECT_TRUE(spinUntil(
        [&] {
            const platform::test::ShownArea shown(composer, 0, 0, gtk_widget_get_allocated_width(composer),
                gtk_widget_get_allocated_height(composer));
            dark = 0;
            for (int y = 0; y < shown.height(); y += 2) {
                for (int x = 0; x < shown.width(); x += 2) {
                    const auto p = shown.at(x, y);
                    dark += p.red >= 0 && p.red + p.green + p.blue < 3 * 100;
                }
            }
            return dark > 20;
        }))
        << "the composer shows no text: " << dark;
    platform::test::keepShownWindow(composer, "composer");

    // While it is up, neither a second composer nor a share window comes.
    run.evaluate("call('second', 'shareViaFacebook', ['Again', null, [], null]);"
                 " call('sheet', 'share', ['Text', null, [], null]); 1");
    ASSERT_TRUE(run.waitForScript("answers.join('|')", "second:error:not available|sheet:error:not available"));
    int composers = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        composers += gtk_widget_get_visible(GTK_WIDGET(item->data)) && g_strcmp0(gtk_widget_get_name(GTK_WIDGET(item->data)), "trellis-composer") == 0;
    g_list_free(windows);
    EXPECT_EQ(composers, 1);

    // Escape, as the user presses it in the composer: cancelled, and gone
    // from the screen.
    gtk_window_present(GTK_WINDOW(composer));
    ASSERT_TRUE(spinUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(composer)); }));
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(run.waitForScript("answers.join('|')",
        "second:error:not available|sheet:error:not available|first:error:cancelled"));
    EXPECT_TRUE(spinUntil([&] { return toplevelNamed("trellis-composer") == nullptr; }));

    // The next one shows again.
    run.evaluate("call('third', 'shareViaTwitter', ['Later', null, [], null]); 1");
    ASSERT_TRUE(spinUntil([&] { return toplevelNamed("trellis-composer") != nullptr; }));
}

TEST_F(EndToEndTest, SavingAnImageWritesAFileToThePicturesFolder)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.ready"));
    run.evaluate("hello.sharing.saveImage(); 1");
    ASSERT_TRUE(run.waitForScript("hello.sharing.answers.join('|')", "album:ok:null"));
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(run.picturesFolder()))
        saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".png");
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(saved[0].c_str(), nullptr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 96);
    g_object_unref(picture);
}

TEST_F(EndToEndTest, MailWithoutAMailClientIsNotAvailable)
{
    AppRun run(exampleBundle());
    if (run.sharing().services().mail.canSendMail())
        GTEST_SKIP() << "this machine has a mail client";
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.ready"));
    run.evaluate("hello.sharing.mail(); 1");
    ASSERT_TRUE(run.waitForScript("hello.sharing.answers.join('|')", "mail:error:not available"));
}

} // namespace trellis::test
