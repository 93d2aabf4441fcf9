#include "main_window.h"

#include <nlohmann/json.hpp>

#include "bridge.h"

namespace zel::shell {
namespace {

constexpr int kWidth = 1240, kHeight = 860, kMinWidth = 700, kMinHeight = 500;
// Long enough for the web engine to write fresh page storage to disk before exit.
constexpr guint kStorageFlushMs = 1000;

constexpr char kTitleBarCss[] = R"css(
headerbar.zel-titlebar, headerbar.zel-titlebar:backdrop {
  background: rgb(206, 210, 217);
  color: rgb(45, 50, 60);
  box-shadow: inset 0 -1px rgb(160, 166, 176);
}
headerbar.zel-titlebar .title { color: rgb(45, 50, 60); }
window.zel-main.csd, window.zel-main.csd:backdrop {
  outline: 1px solid rgb(160, 166, 176);
  outline-offset: -1px;
}
)css";

gboolean on_drop(GtkDropTarget*, const GValue* value, double, double, gpointer view) {
  auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
  std::vector<std::string> paths = dropped_paths(list);
  g_slist_free(list);
  emit_event(WEBKIT_WEB_VIEW(view), "file-drop", {{"paths", paths}});
  return TRUE;
}

// GTK sizes the whole window, title bar and frame included; the page area is what must
// measure 1240 x 860. Once the first layout shows the difference, the window grows by it.
gboolean fit_page_area(GtkWidget* view, GdkFrameClock*, gpointer window) {
  int width = gtk_widget_get_width(view), height = gtk_widget_get_height(view);
  if (width <= 0 || height <= 0) return G_SOURCE_CONTINUE;
  int window_width = 0, window_height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &window_width, &window_height);
  if (width != kWidth || height != kHeight)
    gtk_window_set_default_size(GTK_WINDOW(window), window_width + kWidth - width,
                                window_height + kHeight - height);
  return G_SOURCE_REMOVE;
}

gboolean destroy_window(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

// The window goes away at once; the process lingers briefly so that page storage written
// just before the close reaches the disk.
gboolean on_close_request(GtkWindow* window, gpointer) {
  if (is_closing(window)) return TRUE;
  g_object_set_data(G_OBJECT(window), "zel-closing", GINT_TO_POINTER(1));
  gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
  g_timeout_add(kStorageFlushMs, destroy_window, window);
  return TRUE;
}

void on_destroy(GtkWindow* window, gpointer) {
  // Closing "main" ends the application, whatever other windows are open.
  if (GtkApplication* app = gtk_window_get_application(window))
    g_application_quit(G_APPLICATION(app));
}

}  // namespace

void install_window_style() {
  GdkDisplay* display = gdk_display_get_default();
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display),
                                   "/org/zel/viewer/icons");
  gtk_window_set_default_icon_name(kIconName);
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kTitleBarCss, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

bool is_closing(GtkWindow* window) {
  return g_object_get_data(G_OBJECT(window), "zel-closing") != nullptr;
}

std::vector<std::string> dropped_paths(GSList* files) {
  std::vector<std::string> paths;
  for (GSList* item = files; item; item = item->next) {
    g_autofree char* path = g_file_get_path(G_FILE(item->data));
    if (path) paths.emplace_back(path);
  }
  return paths;
}

GtkWindow* create_main_window(GtkApplication* app, WebKitWebView* view) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_widget_add_css_class(GTK_WIDGET(window), "zel-main");
  gtk_window_set_title(window, "ZEL Viewer");
  gtk_window_set_icon_name(window, kIconName);
  gtk_window_set_default_size(window, kWidth, kHeight);
  gtk_window_set_resizable(window, TRUE);

  GtkWidget* title_bar = gtk_header_bar_new();
  gtk_widget_add_css_class(title_bar, "zel-titlebar");
  gtk_window_set_titlebar(window, title_bar);

  // The minimum applies to the page area, as the window's inner size.
  gtk_widget_set_size_request(GTK_WIDGET(view), kMinWidth, kMinHeight);
  gtk_window_set_child(window, GTK_WIDGET(view));
  gtk_widget_add_tick_callback(GTK_WIDGET(view), fit_page_area, window, nullptr);

  // Capture phase: in the bubble phase the web view's own drop target takes the files.
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), view);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(drop));

  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  return window;
}

}  // namespace zel::shell
