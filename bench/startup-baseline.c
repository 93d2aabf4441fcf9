/* The start-up baseline: the smallest WebKitGTK window that loads a blank page from a
 * custom scheme. It prints the page's DOMContentLoaded time (ms since the epoch) and exits. */
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

/* The script posts wall-clock milliseconds at DOMContentLoaded through the handler "bench", which
   must match the name registered in activate. */
static const char kPage[] =
    "<!doctype html><title>blank</title><script>"
    "document.addEventListener('DOMContentLoaded', () => window.webkit.messageHandlers.bench"
    ".postMessage(String(performance.timeOrigin + performance.now())));</script>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  /* No destroy function is given, as the static array is never freed. */
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, strlen(kPage), NULL);
  /* The length is strlen, so the terminating NUL is not served. */
  webkit_uri_scheme_request_finish(request, stream, strlen(kPage), "text/html");
  g_object_unref(stream);
}

/* Prints and flushes before quitting, so a process reading the pipe gets the line before this one
   exits; quitting ends g_application_run in main. */
static void on_loaded(WebKitUserContentManager *manager, JSCValue *value, gpointer app) {
  (void)manager;
  char *text = jsc_value_to_string(value);
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  g_application_quit(G_APPLICATION(app));
}

static void activate(GtkApplication *app, gpointer data) {
  (void)data;
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench", NULL);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_loaded), app);
  /* The context and content manager are construction properties of the view, hence g_object_new
     instead of a plain constructor. */
  GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 860);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://blank/");
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  /* NON_UNIQUE lets repeated or overlapping runs each start their own instance. */
  GtkApplication *app = gtk_application_new("org.zel.bench.startup", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
