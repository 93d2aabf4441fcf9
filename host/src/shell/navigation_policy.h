// Keeps a view on the app origin: other navigations, new windows and popups are refused in
// the view and http, https and mailto links go to the desktop's default handler.
#pragma once

#include <webkit/webkit.h>

namespace zel::shell {

void keep_on_app_origin(WebKitWebView* view);

}  // namespace zel::shell
