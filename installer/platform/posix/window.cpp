// The window on Linux: a GTK top-level window holding one WebKitGTK web view.
#include "platform/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/page_bridge.h"

namespace krv {

std::string_view appIcon();  // generated at build time from installer/resources/krv.ico

struct WindowImpl : std::enable_shared_from_this<WindowImpl> {
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    GMainLoop* loop = nullptr;
    PageBindings bindings;
    int width = 0, height = 0;
    bool sized = false;

    std::mutex lock;
    std::vector<std::function<void()>> queue;
    bool wakeQueued = false;
    bool closed = false;
    bool ownLoad = false;  // windowLoadHtml asked for the page: its navigation is the one let through
};

namespace {

constexpr const char* kChannel = "krv";

// Every closure posted so far, in posting order, taken at once so posters never wait on them.
// data is the WindowRef the wake-up was queued with: the window may be gone when it comes.
gboolean drain(gpointer data) {
    const std::shared_ptr<WindowImpl> w = static_cast<WindowRef*>(data)->lock();
    if (!w) return G_SOURCE_REMOVE;
    // Declared before the lock: a closure is destroyed outside it, since one holding the last
    // reply of a page call posts that call's rejection as it goes.
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(w->lock);
        batch.swap(w->queue);
        w->wakeQueued = false;
        if (w->closed) return G_SOURCE_REMOVE;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

void forgetRef(gpointer data) { delete static_cast<WindowRef*>(data); }

void installUserScript(WindowImpl* w) {
    const std::string script =
        w->bindings.initScript(std::string("function(s){window.webkit.messageHandlers.") + kChannel + ".postMessage(s);}");
    webkit_user_content_manager_remove_all_scripts(w->content);
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, us);
    webkit_user_script_unref(us);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    // The function starts now, inside the message event; its answer settles the promise through
    // the queue, after whatever the function posted before answering.
    w->bindings.handle(message, [ref = w->weak_from_this()](const std::string& settle) {
        windowPost(ref, [ref, settle] { windowEval(ref, settle); });
    });
}

// Only our own page is ever shown: a dropped file, a followed link or a script leading elsewhere
// would replace it, strand the user without buttons, and leave the bound functions answering
// whatever page came instead.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->ownLoad) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // webkit_web_view_load_html without a base address shows the text as about:blank.
        if (uri && std::string_view(uri) == "about:blank") {
            w->ownLoad = false;
            return FALSE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

void onActive(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    if (gtk_window_is_active(GTK_WINDOW(w->window))) gtk_widget_grab_focus(GTK_WIDGET(w->web));
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    windowQuit(static_cast<WindowImpl*>(data)->weak_from_this());
    return TRUE;  // the window's owner destroys it once the loop has ended
}

// A window manager adds its frame around the content; shrink the content once so that the
// frame, not the content, has the requested size, and keep it centred.
gboolean onMapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    if (w->sized) return FALSE;
    w->sized = true;
    GdkWindow* gw = gtk_widget_get_window(w->window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    int cw = 0, ch = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &cw, &ch);
    const int extraW = frame.width - cw, extraH = frame.height - ch;
    if (extraW > 0 || extraH > 0)
        gtk_window_resize(GTK_WINDOW(w->window), w->width - std::max(extraW, 0), w->height - std::max(extraH, 0));
    return FALSE;
}

// installer/resources/krv.ico, compiled in; GdkPixbuf picks its largest image.
GdkPixbuf* windowIcon() {
    const std::string_view ico = appIcon();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(ico.data()), ico.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

GdkRectangle primaryScreen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_geometry(monitor, &r);
    return r;
}

}  // namespace

Window windowCreate(const std::string& title, int width, int height, const std::string&, std::chrono::milliseconds) {
    static const bool gtkReady = gtk_init_check(nullptr, nullptr);
    if (!gtkReady) return {};

    const auto owned = std::make_shared<WindowImpl>();
    WindowImpl* w = owned.get();
    w->width = width;
    w->height = height;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(w->window), TRUE);
    const GdkRectangle screen = primaryScreen();
    gtk_window_move(GTK_WINDOW(w->window), screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2);
    if (GdkPixbuf* icon = windowIcon()) {
        gtk_window_set_icon(GTK_WINDOW(w->window), icon);
        g_object_unref(icon);
    }

    w->content = webkit_user_content_manager_new();
    w->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->web);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(w->content, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(onMessage), w);
    webkit_user_content_manager_register_script_message_handler(w->content, kChannel);
    installUserScript(w);
    g_signal_connect(w->web, "context-menu", G_CALLBACK(onContextMenu), w);
    g_signal_connect(w->web, "decide-policy", G_CALLBACK(onDecidePolicy), w);
    // Nothing from outside is taken: a dropped file would otherwise be opened in place of the page.
    gtk_drag_dest_unset(GTK_WIDGET(w->web));

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->web));
    g_signal_connect(w->window, "notify::is-active", G_CALLBACK(onActive), w);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), w);
    g_signal_connect(w->window, "map-event", G_CALLBACK(onMapped), w);
    gtk_widget_show_all(w->window);
    // Let the window reach the screen now: the entry queries the registry before the page loads.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return Window(owned);
}

void windowBindLater(Window& window, const std::string& name, std::size_t arity, LaterPageFunction fn) {
    WindowImpl* w = &*window;
    w->bindings.add(name, arity, std::move(fn));
    installUserScript(w);
}

// The user script cannot fail to register here: WebKitGTK takes it as it is.
Error windowLoadHtml(Window& window, const std::string& html) {
    WindowImpl& w = *window;
    w.ownLoad = true;
    webkit_web_view_load_html(w.web, html.c_str(), nullptr);
    return {};
}

void windowEval(const WindowRef& ref, const std::string& script) {
    const auto w = ref.lock();
    if (!w || !w->web) return;
    webkit_web_view_evaluate_javascript(w->web, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void windowPost(const WindowRef& ref, std::function<void()> fn) {
    const auto w = ref.lock();
    if (!w) return;
    // Declared before the lock, so that a refused closure is destroyed outside it.
    std::function<void()> refused;
    std::lock_guard<std::mutex> g(w->lock);
    if (w->closed) {
        refused = std::move(fn);
        return;
    }
    w->queue.push_back(std::move(fn));
    if (!w->wakeQueued) {
        w->wakeQueued = true;
        // At the priority of the web view's own messages: an idle priority would wait behind a
        // busy page's drawing for ever. Drawing still gets its turn, as one wake-up empties the queue.
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, new WindowRef(ref), forgetRef);
    }
}

void windowRun(Window& window) {
    WindowImpl& w = *window;
    w.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(w.loop);
    g_main_loop_unref(w.loop);
    w.loop = nullptr;
}

void windowQuit(const WindowRef& ref) {
    windowPost(ref, [ref] {
        const auto w = ref.lock();
        if (w && w->loop) g_main_loop_quit(w->loop);
    });
}

void windowDestroy(Window& window) {
    const std::shared_ptr<WindowImpl> w = std::move(window.impl_);
    if (!w) return;
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->closed = true;
        dropped.swap(w->queue);
    }
    // Outside the lock: a dropped closure holding a call's last reply posts its rejection, which
    // then finds the window closed.
    dropped.clear();
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    g_signal_handlers_disconnect_by_data(w->web, w.get());
    gtk_widget_destroy(w->window);
    g_object_unref(w->content);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    w->window = nullptr;
    w->web = nullptr;
    w->content = nullptr;
    // The page functions go with the window, here on the UI thread; a worker's reference may keep
    // the emptied record a moment longer.
    w->bindings = PageBindings{};
}

Window::~Window() { windowDestroy(*this); }

}  // namespace krv
