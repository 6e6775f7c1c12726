// The yardstick of the start-up benchmark: a bare GTK 3 + WebKitGTK 4.1
// window with the program's rendering settings (the same environment
// settings, no accelerated compositing, the same cache model, a data folder
// of its own and a secure custom scheme) showing a trivial page whose script
// posts its first message at once. The message reaches a script message
// handler with reply, which writes "first-command <cmd>" to descriptor 3 once,
// as the program's probe does.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/gtk/render_env.hpp"

namespace {

// The page loads its script as a module from /main.js, which on_request serves over the same
// custom scheme.
constexpr std::string_view kDocument =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
    "<script type=\"module\" src=\"/main.js\"></script></head><body></body></html>";
constexpr std::string_view kScript =
    "window.webkit.messageHandlers.ipc.postMessage({ cmd: 'account_load', args: '{}' });\n";

// Answers every request on the "bare" scheme: only the path "/main.js" gets the script, and any
// other path, "/" included, gets the document. The stream points at the static strings rather than
// copying them, and the body size is given as the content length.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const bool script = path == "/main.js";
  const std::string_view body = script ? kScript : kDocument;
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  // Only the first message is reported, but every later message is still answered below.
  static bool reported = false;
  if (!reported) {
    reported = true;
    std::string line = "first-command ";
    // Reads the message's cmd property as text, so kScript's message writes "first-command
    // account_load\n".
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    char* text = jsc_value_to_string(cmd);
    line.append(text).push_back('\n');
    g_free(text);
    g_object_unref(cmd);
    (void)!write(3, line.data(), line.size());
    // Descriptor 3 is closed after its single line, so nothing else is ever written to it.
    close(3);
  }
  // Every message gets the same reply, a JSON text with ok true and a null value.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true,\"value\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that this handler has taken the message and supplied its reply.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Applied before gtk_init so that GTK and WebKit start with the program's rendering settings.
  ovlen::shell::apply_rendering_environment();
  gtk_init(&argc, &argv);

  // A data folder of its own, with the cache inside it, so that the bare window does not share
  // stored data with the program.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/ovlen-bare-window";
  const std::string cache_dir = data_dir + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is marked secure and CORS-enabled so that the module script loads from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail "ipc" matches the handler name registered on the next line.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  ovlen::shell::apply_view_settings(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
  GdkGeometry geometry{};
  geometry.min_width = 900;
  geometry.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // Context, content manager and settings are construct properties, so the view is built with
  // g_object_new; the view then holds its own references.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The path "/" gets the HTML document from on_request.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show(view);
  gtk_widget_show(window);
  gtk_main();
  // The context is released only after the main loop has ended.
  g_object_unref(context);
  return 0;
}
