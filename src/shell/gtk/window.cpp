// The windows on GTK 3 and WebKitGTK: the web context with the program's
// scheme, each window with its web view, navigation policy, automation, and
// the intake of the page's messages, which it hands to the bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/json.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/render_env.hpp"
#include "shell/runtime.hpp"

namespace ovlen::shell {

// These operations report an error instead of calling GTK when window_ is null.
Status WebWindow::unminimize() {
  if (!window_) return fail("the window is closed");
  gtk_window_deiconify(window_);
  return {};
}

Status WebWindow::show() {
  if (!window_) return fail("the window is closed");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::set_focus() {
  if (!window_) return fail("the window is closed");
  // Presents the window (shows, raises and focuses it) with the current time as the event time.
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  return {};
}

std::string WebWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
  // Empty when there is no window or the window has no title.
  return title ? title : "";
}

bool WebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }

void WebWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

namespace {

// Rounds logical sizes to the nearest integer, halves away from zero: 799.5 becomes 800.
int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// One call of the page. WebKit turns a reply value into the page's answer as
// though the value belonged to its own shared JavaScript context, which it
// drops after some ten seconds without messages and makes anew for the next
// one; the context of a message is that shared context only while the message
// is being handled. So the reply is given before the handler returns: the
// envelope itself when the call has been answered by then, else null, and the
// later answer reaches the page that called through the answer callback whose
// number the page's script sent with the message. Main thread only.
struct PageCall {
  // True while on_message runs. During that time the responder stores the envelope; afterwards it
  // answers through answer_later.
  bool handling = true;
  std::optional<std::string> envelope;  // the answer given while handling
  // Set only when the page sent a whole number from 1 to 2^53−1.
  std::optional<std::uint64_t> answer_callback;
  // The bridge's main page when the message came, to which a late answer is addressed.
  std::uint64_t page = 0;
  // Weak, so that an answer arriving after the bridge is gone is dropped.
  std::weak_ptr<Bridge> bridge;
};

void answer_later(const PageCall& call, const std::string& envelope) {
  std::shared_ptr<Bridge> bridge = call.bridge.lock();
  if (!bridge || !call.answer_callback) return;
  // The envelope is encoded as a JSON string literal, so the page's callback receives the envelope
  // text, not a parsed object.
  bridge->call_back(call.page, *call.answer_callback, dump_json(nlohmann::json(envelope)));
}

// Serves every request of the program's scheme from the embedded assets. Missing assets, or an
// exception thrown while serving, give a 500 text response instead.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<AppImpl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse answer;
  try {
    if (impl->context.assets) {
      answer = serve_asset(*impl->context.assets, uri ? uri : "");
    } else {
      answer.status = 500;
      answer.content_type = "text/plain";
      answer.body = "no page is embedded";
    }
  } catch (...) {
    // Reset so nothing from a partly filled answer carries into the error response.
    answer = AssetResponse{};
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = internal_fault_text(std::current_exception());
  }
  // g_bytes_new copies the body, so the stream does not depend on `answer` after this call
  // returns.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  if (!answer.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_allow_origin = false;
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) has_allow_origin = true;
  }
  // Adds a wildcard CORS header unless the asset response already set one, compared
  // case-insensitively.
  if (!has_allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // Replaced rather than appended, so a Content-Type in answer.headers cannot appear twice.
  if (!answer.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Navigation is allowed only to the program's own address, and new-window requests are refused.
// Any other decision returns FALSE so that WebKit applies its default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_app_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returning no view refuses every window the page tries to open.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  static_cast<AppImpl*>(data)->on_message(manager, message, reply);
  // TRUE marks the message as handled here; on_message always gives its reply before returning.
  return TRUE;
}

// The page's window.close() destroys the GTK window, which in turn runs on_window_destroy.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Owned by its signal connection: free_destroy_data deletes it when the handler is disconnected.
struct DestroyData {
  AppImpl* impl;
  WebWindow* window;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* destroy = static_cast<DestroyData*>(data);
  destroy->impl->window_closed(destroy->window);
}

void free_destroy_data(gpointer data, GClosure*) { delete static_cast<DestroyData*>(data); }

void on_window_mapped(GtkWidget* widget, gpointer data) {
  // Disconnects itself, so the icon is set on the first map only. The data pointer is
  // context.default_icon, which must outlive the window.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_window_mapped), data);
  const Icon& icon = *static_cast<const Icon*>(data);
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  gtk_window_set_icon(GTK_WINDOW(widget), pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(pixels);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* loaded = static_cast<DestroyData*>(data);
  // On commit the bridge is told, by the window's label, that the window's page has loaded.
  if (event == WEBKIT_LOAD_COMMITTED && loaded->impl->bridge) loaded->impl->bridge->page_loaded(loaded->window->label());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<AppImpl*>(data);
  WebWindow* main = impl->windows.empty() ? nullptr : impl->windows.front().get();
  // The first window's view goes to automation at most once; every later request gets no view,
  // which declines it.
  if (!main || !main->view() || impl->automation_view_handed) return nullptr;
  impl->automation_view_handed = true;
  return main->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<AppImpl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  // The session reports the product name and the package's major, minor and patch version.
  webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
  const SemVer& version = impl->context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

}  // namespace

void AppImpl::create_web_context() {
  // The web data (local storage included) persists in the local data folder
  // joined with the identifier; without such a folder WebKit's default is used.
  std::optional<std::string> data_dir;
  // Only the first window's config decides the data folder and incognito mode for the whole
  // context.
  const WindowConfig* first = context.config.windows.empty() ? nullptr : &context.config.windows.front();
  if (first && first->data_directory) {
    data_dir = *first->data_directory;
  } else if (auto local = local_data_dir(*env)) {
    data_dir = join_path(*local, context.config.identifier);
  }
  const bool incognito = first && first->incognito;
  WebKitWebsiteDataManager* data_manager = nullptr;
  // Incognito wins over any data folder: the ephemeral manager keeps nothing on disk.
  if (incognito) {
    data_manager = webkit_website_data_manager_new_ephemeral();
  } else if (data_dir) {
    // The cache lives in a "cache" subfolder of the data folder.
    const std::string cache_dir = join_path(*data_dir, "cache");
    data_manager = webkit_website_data_manager_new("base-data-directory", data_dir->c_str(), "base-cache-directory",
                                                   cache_dir.c_str(), nullptr);
  }
  web_context = data_manager ? webkit_web_context_new_with_website_data_manager(data_manager)
                             : webkit_web_context_new();
  // The local reference is dropped once the context has been made from the manager.
  if (data_manager) g_object_unref(data_manager);

  // The page is one local document: no memory cache of its own is needed.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The scheme is marked secure and CORS-enabled so that its pages get a secure context and their
  // fetches can pass CORS checks.
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Remote automation is enabled only for a launch that asked for it.
  if (launch.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

Status AppImpl::create_window(const WindowConfig& config) {
  // Refused before any widget is created, so nothing needs undoing.
  if (config.native_file_drop) return fail("native file drop handling is not supported");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_win = GTK_WINDOW(window);
  gtk_window_set_title(gtk_win, config.title.c_str());
  gtk_window_set_default_size(gtk_win, to_pixels(config.width), to_pixels(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  // With only one minimum given, the other is 0. With only one maximum given, the other is
  // G_MAXINT, which leaves that side unbounded.
  if (config.min_width || config.min_height) {
    geometry.min_width = to_pixels(config.min_width.value_or(0));
    geometry.min_height = to_pixels(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width ? to_pixels(*config.max_width) : G_MAXINT;
    geometry.max_height = config.max_height ? to_pixels(*config.max_height) : G_MAXINT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(gtk_win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(gtk_win, config.resizable);
  gtk_window_set_deletable(gtk_win, config.closable);
  gtk_window_set_decorated(gtk_win, config.decorations);
  gtk_window_set_keep_above(gtk_win, config.always_on_top);
  gtk_window_set_focus_on_map(gtk_win, config.focus);
  gtk_window_set_accept_focus(gtk_win, TRUE);
  // Lacking either minimize or maximize, the window is typed as a dialog for the window manager.
  if (!config.minimizable || !config.maximizable) {
    gtk_window_set_type_hint(gtk_win, GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  // The icon is not needed to show the window: it is set once the window is
  // mapped, off the way to the first picture.
  if (context.default_icon && context.default_icon->width > 0) {
    // Only a pointer to context.default_icon is passed, so the icon must stay valid until the
    // window is mapped.
    g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), &*context.default_icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected into the top frame at document start, so the bridge exists before any of the page's
  // own scripts run.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected to the "ipc" detail before that handler name is registered, so every message has a
  // listener.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_view_settings(settings);

  // The view is built with the shared web context, its own content manager and its settings; the
  // local references are dropped right after.
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", content, "settings", settings,
                                                   "is-controlled-by-automation", launch.automation ? TRUE : FALSE,
                                                   nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), this);
  // The close signal carries the GTK window as data, so the page's close destroys that window.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  gtk_container_add(GTK_CONTAINER(window), view_widget);

  auto web_window = std::make_unique<WebWindow>(config.label, gtk_win, view);
  // Each connection gets its own DestroyData, freed with that connection, so destroying the window
  // does not free the copy that load-changed still uses.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), new DestroyData{this, web_window.get()},
                        free_destroy_data, GConnectFlags(0));
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new DestroyData{this, web_window.get()},
                        free_destroy_data, GConnectFlags(0));
  windows.push_back(std::move(web_window));

  std::string url = config.url;
  // A leading slash is dropped, and "index.html" maps to the origin root: "/index.html" and
  // "index.html" both load kPageOrigin + "/", while "about" loads kPageOrigin + "/about".
  if (!url.empty() && url.front() == '/') url.erase(0, 1);
  const std::string address = std::string(kPageOrigin) + "/" + (url == "index.html" ? "" : url);
  webkit_web_view_load_uri(view, address.c_str());

  // Maximize and fullscreen are requested before the window is shown.
  if (config.maximized) gtk_window_maximize(gtk_win);
  if (config.fullscreen) gtk_window_fullscreen(gtk_win);
  gtk_widget_show(view_widget);
  // The view is always shown, but the window only when configured visible; it is presented, and so
  // focused, only when it is also meant to take focus.
  if (config.visible) gtk_widget_show(window);
  if (config.visible && config.focus) gtk_window_present(gtk_win);
  return {};
}

void AppImpl::window_closed(WebWindow* window) {
  // The bridge learns of the close first; the main loop quits once no entry still has a GTK
  // window.
  if (bridge) bridge->window_closed(window->label());
  window->forget();
  bool any_open = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w->gtk_window(); });
  if (!any_open && loop) g_main_loop_quit(loop);
}

// The texts of the message {cmd, args, answer}: a command that is not a string
// is none, arguments that are not a string are "{}"; `answer` is the number of
// the page's callback for an answer that comes after the handler.
void AppImpl::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Shared by this handler and the responder, which may run later. run_on_main runs at once on the
  // main thread, so an answer given during receive lands in call->envelope.
  auto call = std::make_shared<PageCall>();
  call->bridge = bridge;
  call->page = bridge->main_page();
  Responder responder([call](std::string envelope) {
    run_on_main([call, envelope = std::move(envelope)]() mutable {
      if (call->handling) {
        call->envelope = std::move(envelope);
      } else {
        answer_later(*call, envelope);
      }
    });
  });

  WebWindow* window = windows.empty() ? nullptr : windows.front().get();
  // The page address passed to the bridge is that of the first window's view.
  const char* page = window && window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;

  // Both texts are read whole, with their length: a NUL byte inside is kept.
  auto whole_text = [](JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
    // A null byte pointer gives an empty text.
    std::string text(static_cast<const char*>(data), data ? size : 0);
    if (bytes) g_bytes_unref(bytes);
    return text;
  };
  std::optional<std::string> command;
  std::string args_text = "{}";
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) command = whole_text(cmd);
    g_object_unref(cmd);
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_string(args)) args_text = whole_text(args);
    g_object_unref(args);
    JSCValue* answer = jsc_value_object_get_property(message, "answer");
    if (jsc_value_is_number(answer)) {
      const double number = jsc_value_to_double(answer);
      // Only whole numbers from 1 to 2^53−1 are accepted, the largest integer a JavaScript number
      // holds exactly. Any other value sets no callback, so a late answer is dropped.
      if (number >= 1 && number <= 9007199254740991.0 && number == std::floor(number)) {
        call->answer_callback = static_cast<std::uint64_t>(number);
      }
    }
    g_object_unref(answer);
  }
  bridge->receive(page ? page : "", std::move(command), args_text, std::move(responder));

  // From here on, answers go through answer_later instead of the reply.
  call->handling = false;
  JSCContext* js = jsc_value_get_context(message);
  // The reply is the envelope when the call was answered during handling, else null.
  JSCValue* value = call->envelope ? jsc_value_new_string(js, call->envelope->c_str()) : jsc_value_new_null(js);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void AppImpl::run_script(Window& window, const std::string& script) {
  WebKitWebView* view = static_cast<WebWindow&>(window).view();
  if (!view) return;
  // Evaluated with no completion callback, so its result and any error are ignored.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void AppImpl::toggle_devtools(Window& window) {
  WebKitWebView* view = static_cast<WebWindow&>(window).view();
  if (!view) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Does nothing unless the view was created with developer extras enabled.
  if (!webkit_settings_get_enable_developer_extras(settings)) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // Closes the inspector when it is attached or open in its own view; otherwise opens it.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace ovlen::shell
