// The web engine side: one context and storage session per application, and app views.
#pragma once

#include <webkit/webkit.h>

#include "shell.h"

namespace zel::shell {

// The context with the app scheme, and a persistent storage session in the user's XDG
// data and cache folders. When the environment asks for a remote inspector server (test
// runs only), automation is allowed and a WebDriver session drives the main view.
void create_web_engine(Shell& shell);

// A view with the bridge, the navigation policy and the viewer's settings, loading the
// start page. Registered in `shell.views` until it is destroyed.
WebKitWebView* create_app_view(Shell& shell, bool for_automation);

// True when WebDriver may attach (WEBKIT_INSPECTOR_SERVER is set).
bool automation_requested();

}  // namespace zel::shell
