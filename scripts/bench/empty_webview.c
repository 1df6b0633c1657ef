/* The yardstick for the installer's first paint: the least a WebKitGTK window can be, the
 * same size and place as the installer's, showing a page that is nothing but its background. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vide");
    gtk_window_set_default_size(GTK_WINDOW(window), 760, 620);
    GdkRectangle screen;
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    gtk_window_move(GTK_WINDOW(window), (screen.width - 760) / 2, (screen.height - 620) / 2);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style='margin:0;background:#080c14'></body></html>", NULL);
    gtk_main();
    return 0;
}
