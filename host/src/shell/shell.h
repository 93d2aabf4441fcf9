// What the shell's parts share for the life of the application.
#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "core/launch_path.h"
#include "file_server.h"

namespace zel::shell {

struct Shell {
  explicit Shell(const OpenedFile& opened) : opened_file(opened) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const OpenedFile& opened_file;
  std::unique_ptr<FileServer> file_server;
  std::string bridge_secret;  // per launch; every bridge message must carry it
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* network_session = nullptr;
  GtkWindow* main_window = nullptr;  // null again once it is destroyed
  bool window_opened = false;
  std::vector<WebKitWebView*> views;  // every app view; host events go to all of them
};

// Prints "error while running ZEL Viewer: <reason>" and ends the process with status 101.
[[noreturn]] void fatal(const std::string& reason);

}  // namespace zel::shell
