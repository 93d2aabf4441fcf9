/*
 * Serves the app scheme. Each request is checked to lie on the app origin, its path is resolved to
 * a compiled-in asset key, and the asset is expanded and answered with a sniffed content type and
 * a no-cache header. Registration also marks the scheme secure and CORS-enabled in the context's
 * security manager.
 */
#include "app_scheme.h"

#include <cstring>
#include <string>

#include "core/assets.h"

namespace zel::shell {
namespace {

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  // Every failure, a failed expansion included, is reported as not-found with the message as its
  // text.
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri)) return fail_request(request, std::string("not an app URL: ") + uri);

  const char* path = webkit_uri_scheme_request_get_path(request);
  // The predicate lets resolve_asset test candidate keys against find_asset. A null path is
  // treated as empty.
  std::optional<std::string> key =
      resolve_asset(path ? path : "", [](std::string_view k) { return find_asset(k) != nullptr; });
  const Asset* asset = key ? find_asset(*key) : nullptr;
  if (!asset) return fail_request(request, std::string("asset not found: ") + (path ? path : ""));
  Result<std::string> bytes = expand_asset(*asset);
  if (!bytes) return fail_request(request, bytes.error());

  // Sniffing sees at most the first 512 bytes of the expanded body.
  std::string type = content_type(*key, std::string_view(bytes.value()).substr(0, 512));
  // The body moves to the heap so GBytes can point at it without a copy. The free function deletes
  // it when the last reference to the bytes is dropped.
  auto* body = new std::string(std::move(bytes).value());
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Setting headers replaces all of them, the content type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

bool is_app_url(const char* uri) {
  static const std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure so storage and module scripts behave as on https; CORS-enabled so module
  // imports from the scheme are allowed.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace zel::shell
