// SPDX-License-Identifier: MIT
// The yardstick for trellis-run's start-up: a bare WebKitGTK window that
// loads one page and exits when the load has finished. Time both, under
// xvfb-run, with farm-bench --vs 'build/bench/bench_startup_baseline
// examples/hello/www/index.html' -- build/app/trellis-run examples/hello
// --exit-after-load.
#include <cstdio>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv)
{
    if (argc != 2 || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: bench_startup_baseline PAGE (with a display)\n");
        return 2;
    }
    GFile* file = g_file_new_for_commandline_arg(argv[1]);
    char* uri = g_file_get_uri(file);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    GtkWidget* view = webkit_web_view_new_with_context(webkit_web_context_new());
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED)
            gtk_main_quit();
    }),
        nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_main();
    g_free(uri);
    g_object_unref(file);
    return 0;
}
