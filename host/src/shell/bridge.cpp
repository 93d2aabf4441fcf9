/*
 * Connects the page to host commands. A user script from the resources is called with the launch
 * secret, the file-server base and the event type, and injected into each app view. Its
 * reply-with-value messages are checked against the view's URL and the secret before run_command
 * handles them. Each reply is JSON text holding either ok and value or ok false and error. Host
 * events go the other way: they are dispatched on the page's window as a custom event carrying the
 * event name and a JSON payload.
 */
#include "bridge.h"

#include <gio/gio.h>

#include <string>

#include "app_scheme.h"
#include "core/commands.h"
#include "downloads.h"

namespace zel::shell {
namespace {

constexpr char kHandlerName[] = "zelHost";
constexpr char kEventType[] = "zelhost:event";
constexpr char kBridgeResource[] = "/org/zel/viewer/bridge.js";

// The user data of one message-handler connection. It is deleted by that connection's destroy
// notify.
struct Endpoint {
  Shell* shell;
  WebKitWebView* view;  // not owned: the endpoint lives as long as the view's content manager
};

using nlohmann::json;

std::string dump(const json& value) {
  // Output is compact, and invalid UTF-8 in strings is replaced rather than raising an exception.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json refusal(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }

json handle_message(const Endpoint& endpoint, JSCValue* value) {
  const char* uri = webkit_web_view_get_uri(endpoint.view);
  // The URL is checked first, so a view that has left the app origin is refused even with the
  // correct secret.
  if (!is_app_url(uri) || !jsc_value_is_string(value)) return refusal("host bridge: refused");
  g_autofree char* text = jsc_value_to_string(value);
  // Parsing runs without exceptions: malformed text yields a discarded value, which is not an
  // object and so is refused below.
  json message = json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("secret") || !message["secret"].is_string() ||
      message["secret"].get_ref<const std::string&>() != endpoint.shell->bridge_secret)
    return refusal("host bridge: refused");

  // A missing command is inserted as null by operator[] and then fails the text check.
  const json& command = message["command"];
  if (!command.is_string()) return refusal("invoke: the command name must be text");
  // Missing or null args become an empty object, so a command gets an object even when the page
  // sent nothing.
  json args =
      message.contains("args") && !message["args"].is_null() ? message["args"] : json::object();

  // downloads_folder is passed by address, not as its result, so the folder is looked up only when
  // a command calls it.
  CommandContext context{endpoint.shell->opened_file, &downloads_folder};
  Result<json> result = run_command(command.get_ref<const std::string&>(), args, context);
  if (!result) return refusal(result.error());
  return {{"ok", true}, {"value", result.value()}};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  // Refusals are also sent back as a string value; returning TRUE marks the message as handled.
  std::string answer = dump(handle_message(*static_cast<Endpoint*>(data), value));
  g_autoptr(JSCValue) text = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, text);
  return TRUE;
}

std::string bridge_source(const Shell& shell) {
  g_autoptr(GBytes) script =
      g_resources_lookup_data(kBridgeResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!script) fatal("the host bridge script is missing from the resources");
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(script, &size));
  json settings = {
      {"secret", shell.bridge_secret},
      {"fileBase", shell.file_server->origin() + "/" + shell.file_server->token()},
      {"eventType", kEventType},
  };
  // The resource text is followed by a call with the settings object, so the resource must end in
  // an expression that can be called with it.
  return std::string(data, size) + "(" + dump(settings) + ");\n";
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* content, WebKitWebView* view) {
  std::string source = bridge_source(shell);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The signal detail below must equal kHandlerName for the messages to reach on_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  auto* endpoint = new Endpoint{&shell, view};
  // The endpoint is freed by the destroy notify when this signal connection is dropped.
  g_signal_connect_data(
      content, "script-message-with-reply-received::zelHost", G_CALLBACK(on_message), endpoint,
      [](gpointer data, GClosure*) { delete static_cast<Endpoint*>(data); },
      static_cast<GConnectFlags>(0));
}

void emit_event(WebKitWebView* view, std::string_view event, const nlohmann::json& payload) {
  // Paths are for the viewer page only.
  if (!is_app_url(webkit_web_view_get_uri(view))) return;
  // The values arrive as named arguments instead of being spliced into the source, so nothing
  // needs escaping. The payload travels as JSON text and is parsed on the page.
  static constexpr char kDispatch[] =
      "window.dispatchEvent(new CustomEvent(eventType, "
      "{ detail: { event, payload: JSON.parse(payloadJson) } }));";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "eventType", g_variant_new_string(kEventType));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(std::string(event).c_str()));
  g_variant_builder_add(&args, "{sv}", "payloadJson", g_variant_new_string(dump(payload).c_str()));
  // A failed delivery is ignored: the page may not be listening yet.
  webkit_web_view_call_async_javascript_function(
      view, kDispatch, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_autoptr(JSCValue) ignored = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      nullptr);
}

void emit_event_to_all(const Shell& shell, std::string_view event, const nlohmann::json& payload) {
  // Each view checks its own URL in emit_event, so views off the app origin are skipped.
  for (WebKitWebView* view : shell.views) emit_event(view, event, payload);
}

}  // namespace zel::shell
