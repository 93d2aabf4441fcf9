#include "app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_scheme.h"
#include "bridge.h"
#include "file_server.h"
#include "main_window.h"
#include "shell.h"
#include "web_view.h"

// GtkApplication initialises GTK in its start-up and exits with status 1 when no display
// can be opened; this subclass opens the display first so that failure is ours to report.
G_DECLARE_FINAL_TYPE(ZelApp, zel_app, ZEL, APP, GtkApplication)

struct _ZelApp {
  GtkApplication parent_instance;
  zel::shell::Shell* shell;
};

G_DEFINE_TYPE(ZelApp, zel_app, GTK_TYPE_APPLICATION)

namespace zel::shell {
namespace {

// A termination request (log-out, kill) closes the window the usual way, so the page's
// storage is written before the process ends.
gboolean on_terminate(gpointer data) {
  auto* app = static_cast<ZelApp*>(data);
  if (app->shell->main_window)
    gtk_window_close(app->shell->main_window);  // once closing, a second close is ignored
  else
    g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

void start_up(ZelApp* app) {
  Shell& shell = *app->shell;
  std::string error;
  shell.file_server = FileServer::start(kAppOrigin, &error);
  if (!shell.file_server) fatal(error);
  shell.bridge_secret = random_hex(16);
  install_window_style();
  create_web_engine(shell);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_terminate, app);
}

void open_main_window(ZelApp* app) {
  Shell& shell = *app->shell;
  WebKitWebView* view = create_app_view(shell, automation_requested());
  shell.main_window = create_main_window(GTK_APPLICATION(app), view);
  g_object_add_weak_pointer(G_OBJECT(shell.main_window),
                            reinterpret_cast<gpointer*>(&shell.main_window));
  gtk_window_present(shell.main_window);
}

// A later launch's working folder is not used; its first argument, as typed, goes to the
// page, and the window comes forward.
void hand_off(Shell& shell, GApplicationCommandLine* command_line) {
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
  if (argc > 1 && argv[1]) emit_event_to_all(shell, "open-file", argv[1]);
  // A window already closing stays closed: the process is about to end.
  if (shell.main_window && !is_closing(shell.main_window)) {
    gtk_window_unminimize(shell.main_window);
    gtk_window_present(shell.main_window);
  }
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* command_line) {
  ZelApp* app = ZEL_APP(gapp);
  // The first command line is this process's own: it opens the window. Any later one
  // comes from another launch.
  if (!app->shell->window_opened) {
    app->shell->window_opened = true;
    open_main_window(app);
  } else {
    hand_off(*app->shell, command_line);
  }
  return 0;
}

}  // namespace

void fatal(const std::string& reason) {
  std::fprintf(stderr, "error while running ZEL Viewer: %s\n", reason.c_str());
  std::fflush(stderr);
  std::exit(101);
}

int run_app(int argc, char** argv, const OpenedFile& opened_file) {
  Shell shell(opened_file);
  auto* app = ZEL_APP(g_object_new(zel_app_get_type(), "application-id", "org.zel.viewer", "flags",
                                   G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  app->shell = &shell;
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

}  // namespace zel::shell

static void zel_app_startup(GApplication* app) {
  if (!gtk_init_check()) {
    const char* display = g_getenv("DISPLAY");
    zel::shell::fatal(std::string("cannot open display ") + (display ? display : "(none)"));
  }
  G_APPLICATION_CLASS(zel_app_parent_class)->startup(app);
  zel::shell::start_up(ZEL_APP(app));
}

static void zel_app_class_init(ZelAppClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = zel_app_startup;
  G_APPLICATION_CLASS(klass)->command_line = zel::shell::on_command_line;
}

static void zel_app_init(ZelApp*) {}
