// The app scheme: every request of the page to its own origin is answered from the assets
// compiled into the executable.
#pragma once

#include <webkit/webkit.h>

namespace zel::shell {

inline constexpr char kAppScheme[] = "zel";
inline constexpr char kAppOrigin[] = "zel://app";
inline constexpr char kStartPage[] = "zel://app/app.html";

// True for URLs on the app origin ("zel://app/...").
bool is_app_url(const char* uri);

void register_app_scheme(WebKitWebContext* context);

}  // namespace zel::shell
