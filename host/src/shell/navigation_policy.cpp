/*
 * Decides where a web view may go: navigations to app URLs or to about: and blob: documents load
 * in the view, while other navigations and every new-window request are refused there and, when
 * the link is http, https or mailto, opened by the desktop's default handler. keep_on_app_origin
 * connects both handlers and must run once for each view.
 */
#include "navigation_policy.h"

#include <gio/gio.h>

#include <string_view>

#include "app_scheme.h"

namespace zel::shell {
namespace {

bool has_scheme(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri.substr(0, scheme.size()) == scheme &&
         uri[scheme.size()] == ':';
}

// Frames of the page may hold inline documents; those never leave the app origin's control.
bool stays_in_page(std::string_view uri) {
  return has_scheme(uri, "about") || has_scheme(uri, "blob");
}

// A null URI or any other scheme is dropped silently; the launch is asynchronous with no callback,
// so a failed launch is not reported.
void hand_to_desktop(const char* uri) {
  if (!uri) return;
  std::string_view text(uri);
  if (!has_scheme(text, "http") && !has_scheme(text, "https") && !has_scheme(text, "mailto"))
    return;
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions return FALSE so that WebKit applies its default handling; every other type
  // is treated as a navigation decision below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  const char* uri =
      request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
  // Only plain navigations can be allowed, so a new-window decision is always ignored here, even
  // for an app URL.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      (is_app_url(uri) || stays_in_page(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  hand_to_desktop(uri);
  return TRUE;
}

// Returning null means no view is created; the link can only reach the desktop handler.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  hand_to_desktop(request_uri(action));
  return nullptr;
}

}  // namespace

void keep_on_app_origin(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace zel::shell
