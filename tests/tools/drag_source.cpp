// Linux only: a small window at the screen's top left corner whose whole area can be dragged,
// offering one file (its file:// address is the argument) the way a file manager offers it.
// Prints "dragged" when the drag ends. Tests move the pointer with xdotool to drop it elsewhere.
#ifdef _WIN32
int main() { return 77; }
#else
#include <gtk/gtk.h>

#include <cstdio>

namespace {

const char* uri = nullptr;

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const gchar* uris[] = {uri, nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

void onDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
    std::puts("dragged");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !gtk_init_check(&argc, &argv)) return 2;
    uri = argv[1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Source de glisser");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("fichier"));
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(onDataGet), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(onDragEnd), nullptr);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
#endif
