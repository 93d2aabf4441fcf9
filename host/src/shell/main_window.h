// The window "main": size, title bar colours, icon, file drop, and a quiet close.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace zel::shell {

inline constexpr char kIconName[] = "org.zel.viewer";

// Loads the title bar style and the compiled-in icon theme path; once per display.
void install_window_style();

GtkWindow* create_main_window(GtkApplication* app, WebKitWebView* view);

// True once the window has been asked to close (it lingers hidden for a moment).
bool is_closing(GtkWindow* window);

// What a drop of `files` on the window sends to the page ("file-drop", { paths }): the
// local paths in the order given; files without one are left out.
std::vector<std::string> dropped_paths(GSList* files);

}  // namespace zel::shell
