// SPDX-License-Identifier: MIT
// The yardstick for trellis-run's start-up (bench_startup runs both): a bare
// WebKitGTK window of trellis-run's size that loads one page, its web view
// nested as deep as trellis-run's (an overlay and a fixed box for each of the
// window's view, the host's view and the web view's own box). It runs until
// it is ended, or until the load has finished with --exit-after-load.
#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv)
{
    const bool exitAfterLoad = argc == 3 && std::strcmp(argv[2], "--exit-after-load") == 0;
    if ((argc != 2 && !exitAfterLoad) || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: bench_startup_baseline PAGE [--exit-after-load] (with a display)\n");
        return 2;
    }
    GFile* file = g_file_new_for_commandline_arg(argv[1]);
    char* uri = g_file_get_uri(file);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    GtkWidget* box = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(overlay), box);
    for (int depth = 0; depth < 2; ++depth) {
        GtkWidget* inner = gtk_fixed_new();
        gtk_fixed_put(GTK_FIXED(box), inner, 0, depth == 0 ? 0 : 20);
        box = inner;
    }
    GtkWidget* view = webkit_web_view_new_with_context(webkit_web_context_new());
    gtk_widget_set_size_request(view, 1024, 748);
    gtk_fixed_put(GTK_FIXED(box), view, 0, 0);
    if (exitAfterLoad) {
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
            if (event == WEBKIT_LOAD_FINISHED)
                gtk_main_quit();
        }),
            nullptr);
    }
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_main();
    g_free(uri);
    g_object_unref(file);
    return 0;
}
