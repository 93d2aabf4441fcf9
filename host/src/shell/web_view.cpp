/*
 * Builds the web engine shared by all app views and creates those views. create_web_engine must
 * run first: it fills shell.context and shell.network_session, which create_app_view passes to
 * each new view. Each view is pushed onto shell.views and removed again by a weak reference when
 * it is finalized, so the list holds only live views. When automation is on, WebDriver's view
 * requests are answered first with unclaimed automation-controlled views, then with new views in
 * windows of their own.
 */
#include "web_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app_scheme.h"
#include "bridge.h"
#include "navigation_policy.h"

namespace zel::shell {
namespace {

constexpr char kStorageFolder[] = "org.zel.viewer";

// The settings come back with one reference, which the caller releases.
WebKitSettings* viewer_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media(settings, TRUE);
  return settings;
}

// This runs when the view is finalized, so `gone` is used only as a value to compare, never
// dereferenced as a view.
void forget_view(gpointer data, GObject* gone) {
  auto& views = static_cast<Shell*>(data)->views;
  views.erase(std::remove(views.begin(), views.end(), reinterpret_cast<WebKitWebView*>(gone)),
              views.end());
}

// The "zel-automated" mark lets each view be handed out once. For example, a main view created
// with automation on and unmarked is returned by the first request; the second request then builds
// a new view and window.
GtkWidget* on_automation_view_wanted(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The first request takes the main view; later ones get a view of their own.
  for (WebKitWebView* view : shell->views) {
    if (webkit_web_view_is_controlled_by_automation(view) &&
        !g_object_get_data(G_OBJECT(view), "zel-automated")) {
      g_object_set_data(G_OBJECT(view), "zel-automated", GINT_TO_POINTER(1));
      return GTK_WIDGET(view);
    }
  }
  WebKitWebView* view = create_app_view(*shell, true);
  g_object_set_data(G_OBJECT(view), "zel-automated", GINT_TO_POINTER(1));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 860);
  // The new window joins the application of the main window, so shell->main_window must still be
  // set when WebDriver asks.
  gtk_application_add_window(gtk_window_get_application(shell->main_window), GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "ZEL Viewer");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view_wanted), data);
}

}  // namespace

bool automation_requested() {
  // An empty value counts as not set, so automation stays off.
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return server && *server;
}

void create_web_engine(Shell& shell) {
  shell.context = webkit_web_context_new();
  // fatal does not return, so the rest of the function can rely on a context.
  if (!shell.context) fatal("the web view cannot be created");
  register_app_scheme(shell.context);

  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), kStorageFolder, nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), kStorageFolder, nullptr);
  shell.network_session = webkit_network_session_new(data_dir, cache_dir);
  if (!shell.network_session) fatal("the web view's storage cannot be created");

  if (automation_requested()) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started),
                     &shell);
  }
}

WebKitWebView* create_app_view(Shell& shell, bool for_automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_autoptr(WebKitSettings) settings = viewer_settings();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "network-session",
                   shell.network_session, "user-content-manager", content, "settings", settings,
                   "is-controlled-by-automation", for_automation ? TRUE : FALSE, nullptr));
  // The view keeps its own reference to the manager, so only the local one is dropped; `content`
  // stays usable below through the view.
  g_object_unref(content);
  if (!view) fatal("the web view cannot be created");

  install_bridge(shell, content, view);
  keep_on_app_origin(view);
  shell.views.push_back(view);
  // The weak reference stores a pointer to `shell`, which therefore has to outlive every view.
  g_object_weak_ref(G_OBJECT(view), forget_view, &shell);
  // The start page loads only after the bridge and the navigation policy are in place, so its
  // first request already goes through them.
  webkit_web_view_load_uri(view, kStartPage);
  return view;
}

}  // namespace zel::shell
