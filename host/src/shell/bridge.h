// The host bridge: the page's `window.zelHost`, its command channel and host events.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell.h"

namespace zel::shell {

// Adds the bridge script (top frame, document start) and the command handler to the
// content manager of `view`. Commands are honoured only when they carry this launch's
// secret and `view` shows the app origin.
void install_bridge(Shell& shell, WebKitUserContentManager* content, WebKitWebView* view);

// Delivers a host event to the page's `zelHost.listen` handlers.
void emit_event(WebKitWebView* view, std::string_view event, const nlohmann::json& payload);

// To every app view.
void emit_event_to_all(const Shell& shell, std::string_view event, const nlohmann::json& payload);

}  // namespace zel::shell
