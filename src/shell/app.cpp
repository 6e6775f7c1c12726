/*
 * Runs the desktop shell on GTK and WebKit: AppBuilder collects plug-ins, shared state and a
 * command hook, and build opens the display and turns them into an App. App::run creates one
 * shared web context, then one window and web view per configured window, and runs the main loop
 * until the last window closes or exit is called. Pages load from a custom scheme served by
 * on_scheme_request and call in through the "ipc" script message. on_message parses each call,
 * route checks permissions and dispatches it to the hook, the built-in core handlers or a plug-in,
 * and answers go back to the page on the main loop. Events reach pages as script callbacks for the
 * listeners they registered.
 */
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "shell/bridge_script.hpp"
#include "shell/fatal.hpp"
#include "shell/render_env.hpp"
#include "shell/runtime.hpp"

// Passed to posix_spawn in restart so the new process inherits this process's environment.
extern char** environ;

namespace ovlen::shell {

// Copies every argument, turning a null entry into an empty string. automation is set when any
// argument after argv[0] equals kAutomationFlag exactly; argv[0] itself is never compared.
LaunchOptions parse_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 0; i < argc; ++i) {
    options.argv.emplace_back(argv[i] ? argv[i] : "");
    if (i > 0 && options.argv.back() == kAutomationFlag) options.automation = true;
  }
  return options;
}

// ---------------------------------------------------------------------------
// Main-loop hand-off

namespace {

// Exceptions are swallowed so none unwinds through GLib's C dispatch loop. Returning
// G_SOURCE_REMOVE makes the idle source fire exactly once.
gboolean run_function_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source: GLib calls it when the source is destroyed, which frees the
// heap copy that run_on_main made.
void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  // Like g_main_context_invoke, except that a thread other than the loop's
  // never runs `fn` itself, even when the loop is not running at the moment.
  GMainContext* context = g_main_context_default();
  // The current thread owns the default context only while it has acquired it, as it does inside
  // g_main_loop_run. In that case fn runs synchronously, before run_on_main returns. A call made
  // before the loop starts, even on the main thread, is queued and runs once the loop runs.
  if (g_main_context_is_owner(context)) {
    try {
      fn();
    } catch (...) {
    }
    return;
  }
  // The function moves to the heap and belongs to the source from here on. Default priority lets
  // it compete with ordinary events instead of waiting for idle time.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_function_once, new std::function<void()>(std::move(fn)), delete_function);
  g_source_attach(source, context);
  // The attached context holds its own reference until the source is removed, so dropping this one
  // does not cancel the call.
  g_source_unref(source);
}

// ---------------------------------------------------------------------------
// Window

namespace {

// The text right after the origin must end it: nothing, '/', '?' or '#'. A URI that merely
// continues the origin's text, such as kPageOrigin followed by ".other", is refused.
bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Rounds to the nearest integer, with halves going away from zero: 799.5 gives 800 and 799.4 gives
// 799.
int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Holds the GTK window and its web view without taking references. Once the window is destroyed,
// forget nulls both, so each call then reports "the window is closed" or returns an empty or false
// value instead of touching freed widgets. The object itself stays in Impl::windows.
class WebWindow final : public Window {
 public:
  WebWindow(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }
  Status unminimize() override {
    if (!window_) return fail("the window is closed");
    gtk_window_deiconify(window_);
    return {};
  }
  Status show() override {
    if (!window_) return fail("the window is closed");
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  }
  Status set_focus() override {
    if (!window_) return fail("the window is closed");
    // Raises and focuses the window using the current event time.
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return {};
  }
  std::string title() const override {
    const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
    return title ? title : "";
  }
  // Reports false for a closed window.
  bool is_maximized() const override { return window_ && gtk_window_is_maximized(window_); }
  void toggle_maximize() override {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Called from window_closed. Afterwards find_window skips this object, so label lookups no
  // longer reach it.
  void forget() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// A page call waiting for its answer; freed on the main loop once answered.
struct PendingReply {
  // Both pointers carry a reference taken in on_message, and deliver_reply drops both.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Returns the envelope to the page as a JS string in the page's own context, then releases the
// references and deletes pending. It must run once per pending reply, on the main loop; a second
// call would touch freed memory.
void deliver_reply(PendingReply* pending, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(pending->js, envelope.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
}

// id comes from Impl::next_listener, handler is the page-side callback number that deliver_event
// passes back, and window_label is the first window's label when the listener was registered.
// window_closed drops the listener when that window closes.
struct Listener {
  std::uint64_t id;
  std::string event;
  std::uint64_t handler;
  std::string window_label;
};

// Accepts only non-empty names made of ASCII letters, digits, '-', '/', ':' and '_': "app:ready/1"
// passes, while "a b" and "" fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// App

struct App::Impl {
  AppContext context;
  LaunchOptions launch;
  // Points at the Env passed to AppBuilder::build, so that Env must outlive the App.
  const Env* env = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Shared with every Invocation built in on_message.
  std::shared_ptr<StateRegistry> states;
  CommandHook hook;
  std::shared_ptr<AppHandle> handle;

  // Created in build, quit by window_closed or exit, and unreferenced in ~App.
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  WebKitWebContext* web_context = nullptr;
  // Kept in configuration order; the front entry is the window used for the bridge check,
  // listeners, permission origins and automation. Entries are never erased; closed windows are
  // only forgotten.
  std::vector<std::unique_ptr<WebWindow>> windows;
  std::vector<Listener> listeners;
  // Ids start at 1 and only grow, so an id is never reused within a run.
  std::uint64_t next_listener = 1;
  // Makes sure the main view goes to an automation session only once.
  bool automation_view_handed = false;
  App* owner = nullptr;

  // Returns the first still-open window with the label; closed windows that share it are skipped.
  WebWindow* find_window(std::string_view label) {
    for (auto& window : windows) {
      if (window->label() == label && window->gtk_window()) return window.get();
    }
    return nullptr;
  }

  WebWindow* window_of_view(WebKitWebView* view) {
    for (auto& window : windows) {
      if (window->view() == view) return window.get();
    }
    return nullptr;
  }

  void create_web_context();
  Status create_window(const WindowConfig& config);
  void on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply);
  void route(Invocation& invocation);
  bool handle_core(std::string_view group, std::string_view command, Invocation& invocation);
  void deliver_event(const std::string& event, const std::string& payload_json);
  void window_closed(WebWindow* window);
};

namespace {

// The handle that invocations and plug-ins receive. It keeps a plain pointer to the App and a
// reference to the Env, so both must outlive every use of the handle.
class AppHandleImpl final : public AppHandle {
 public:
  AppHandleImpl(App* app, std::string identifier, const Env& env)
      : app_(app), identifier_(std::move(identifier)), env_(env) {}

  const std::string& identifier() const override { return identifier_; }
  // The roaming data folder joined with the identifier; a failure to find the folder is passed on.
  // Web storage lives under the local data folder instead (see create_web_context).
  Result<std::string> app_data_dir() const override {
    auto roaming = roaming_data_dir(env_);
    if (!roaming) return roaming.failure();
    return join_path(*roaming, identifier_);
  }
  // May be called from any thread, because App::emit moves delivery onto the main loop.
  void emit(std::string event, std::string payload_json) override {
    app_->emit(std::move(event), std::move(payload_json));
  }
  // The lookup runs on the main loop. An unknown or closed label does nothing, and a focus failure
  // is ignored.
  void set_focus(std::string label) override {
    App* app = app_;
    run_on_main([app, label = std::move(label)] {
      if (Window* window = app->get_webview_window(label)) (void)window->set_focus();
    });
  }

 private:
  App* app_;
  std::string identifier_;
  const Env& env_;
};

// Serves every request for the app's scheme. Without embedded assets the answer is a 500, and an
// exception becomes a 500 carrying the fault text, so each request is always finished with a
// response.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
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
    answer = AssetResponse{};
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = internal_fault_text(std::current_exception());
  }
  // g_bytes_new copies the body, so the response does not depend on answer outliving this
  // function.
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
  // Pages get a wildcard CORS header unless the asset answer set its own, compared
  // case-insensitively.
  if (!has_allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // Forces a single Content-Type header matching answer.content_type, overriding one from
  // answer.headers.
  if (!answer.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    // Only navigations to the app's own addresses go ahead; every other address, an external link
    // included, is ignored.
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
    // Returning FALSE lets WebKit apply its default to the other decision types, such as
    // responses.
    default:
      return FALSE;
  }
}

// Returning null refuses a new view for window.open.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  static_cast<App::Impl*>(data)->on_message(manager, message, reply);
  // TRUE marks the message as handled; the reply is sent later through deliver_reply.
  return TRUE;
}

// A page's window.close() destroys the GTK window, which in turn runs on_window_destroy.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Freed by free_destroy_data when the destroy handler is disconnected. The WebWindow it points to
// stays in Impl::windows, so the pointer remains valid.
struct DestroyData {
  App::Impl* impl;
  WebWindow* window;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* destroy = static_cast<DestroyData*>(data);
  destroy->impl->window_closed(destroy->window);
}

void free_destroy_data(gpointer data, GClosure*) { delete static_cast<DestroyData*>(data); }

// Hands the first window's view to an automation session once. Later requests, or requests made
// before that view exists, get null; only a successful hand-off sets the flag.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebWindow* main = impl->windows.empty() ? nullptr : impl->windows.front().get();
  if (!main || !main->view() || impl->automation_view_handed) return nullptr;
  impl->automation_view_handed = true;
  return main->view();
}

// Names the session after the product and its package version, then waits for its view requests.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
  const SemVer& version = impl->context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

}  // namespace

// Only the first window's configuration counts, because one context is shared by every window. The
// base folder is its data_directory, else L/identifier for local data folder L, with the cache in
// L/identifier/cache; incognito uses an ephemeral manager and ignores any folder.
void App::Impl::create_web_context() {
  // The web data (local storage included) persists in the local data folder
  // joined with the identifier; without such a folder WebKit's default is used.
  std::optional<std::string> data_dir;
  const WindowConfig* first = context.config.windows.empty() ? nullptr : &context.config.windows.front();
  if (first && first->data_directory) {
    data_dir = *first->data_directory;
  } else if (auto local = local_data_dir(*env)) {
    data_dir = join_path(*local, context.config.identifier);
  }
  const bool incognito = first && first->incognito;
  WebKitWebsiteDataManager* data_manager = nullptr;
  if (incognito) {
    data_manager = webkit_website_data_manager_new_ephemeral();
  } else if (data_dir) {
    const std::string cache_dir = join_path(*data_dir, "cache");
    data_manager = webkit_website_data_manager_new("base-data-directory", data_dir->c_str(), "base-cache-directory",
                                                   cache_dir.c_str(), nullptr);
  }
  web_context = data_manager ? webkit_web_context_new_with_website_data_manager(data_manager)
                             : webkit_web_context_new();
  // The web context holds its own reference to the data manager, so this one can be dropped.
  if (data_manager) g_object_unref(data_manager);

  // The page is one local document: no memory cache of its own is needed.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kScheme);
  // this is the handler's data, so the Impl must outlive the context.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Registered as secure and CORS-enabled so WebKit applies those rules to app pages as it would
  // to a secure web origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Automation is enabled only when the launch arguments ask for it.
  if (launch.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// The only failure is a requested native file drop. Past that check the window is always built,
// registered and, when configured, shown.
Status App::Impl::create_window(const WindowConfig& config) {
  if (config.native_file_drop) return fail("native file drop handling is not supported");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_win = GTK_WINDOW(window);
  gtk_window_set_title(gtk_win, config.title.c_str());
  gtk_window_set_default_size(gtk_win, to_pixels(config.width), to_pixels(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  // A minimum is set when either side is given, and a missing side gets 0. For a maximum, a
  // missing side gets G_MAXINT, so only the given dimension limits the window.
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
  // A window that lacks either minimise or maximise gets the dialog type hint; no single button is
  // removed on its own.
  if (!config.minimizable || !config.maximizable) {
    gtk_window_set_type_hint(gtk_win, GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  // Pixels are read as 8-bit RGBA with alpha and a row stride of width × 4: a 32×32 icon is 128
  // bytes per row and 4096 in all.
  if (context.default_icon && context.default_icon->width > 0) {
    const Icon& icon = *context.default_icon;
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(gtk_win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start into the top frame only, so the bridge exists before any page
  // script runs.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The detail "::ipc" limits the handler to the "ipc" channel. It is connected before the channel
  // is registered, so no message arrives without a handler.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without accelerated compositing the web process needs about half the
  // memory (measured under Xvfb: 390 MB against 240 MB for the process tree).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Every view shares the one web context. The view holds its own references to the settings and
  // the content manager, which is why the local ones are released right after.
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", content, "settings", settings,
                                                   "is-controlled-by-automation", launch.automation ? TRUE : FALSE,
                                                   nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  gtk_container_add(GTK_CONTAINER(window), view_widget);

  auto web_window = std::make_unique<WebWindow>(config.label, gtk_win, view);
  // The destroy handler gets the WebWindow pointer; its data is freed together with the handler.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), new DestroyData{this, web_window.get()},
                        free_destroy_data, GConnectFlags(0));
  windows.push_back(std::move(web_window));

  // A leading '/' is dropped, and "index.html" maps to the origin's root: "/settings.html" loads
  // origin + "/settings.html", while "" and "/index.html" both load origin + "/".
  std::string url = config.url;
  if (!url.empty() && url.front() == '/') url.erase(0, 1);
  const std::string address = std::string(kPageOrigin) + "/" + (url == "index.html" ? "" : url);
  webkit_web_view_load_uri(view, address.c_str());
  // Starting the load started the web process: WebKit has read its settings.
  release_webkit_rendering_environment();

  // Maximise and fullscreen are applied before showing. The window is presented only when it is
  // both visible and set to take focus.
  if (config.maximized) gtk_window_maximize(gtk_win);
  if (config.fullscreen) gtk_window_fullscreen(gtk_win);
  gtk_widget_show(view_widget);
  if (config.visible) gtk_widget_show(window);
  if (config.visible && config.focus) gtk_window_present(gtk_win);
  return {};
}

// Drops the listeners registered for the window's label and forgets its widgets. When no window is
// left open, the main loop quits, which ends App::run.
void App::Impl::window_closed(WebWindow* window) {
  listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                 [&](const Listener& l) { return l.window_label == window->label(); }),
                  listeners.end());
  window->forget();
  bool any_open = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w->gtk_window(); });
  if (!any_open && loop) g_main_loop_quit(loop);
}

void App::Impl::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply and the JS context are referenced first so that every path below, errors included,
  // can answer through deliver_reply.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};

  // Only the main window's page on the application's own origin may call.
  WebWindow* window = windows.empty() ? nullptr : windows.front().get();
  const char* page = window && window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
  if (!page || !is_app_address(page)) {
    deliver_reply(pending, error_envelope("the bridge accepts calls only from the application's own pages"));
    return;
  }

  // A call is an object with a string "cmd" and, optionally, "args" as JSON text, for example
  // {cmd: "plugin:window|title", args: "{\"label\":\"main\"}"}. Missing or non-string args count
  // as "{}".
  std::string command;
  std::string args_text = "{}";
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) {
      char* text = jsc_value_to_string(cmd);
      command = text;
      g_free(text);
    }
    g_object_unref(cmd);
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_string(args)) {
      char* text = jsc_value_to_string(args);
      args_text = text;
      g_free(text);
    }
    g_object_unref(args);
  }
  if (command.empty()) {
    deliver_reply(pending, error_envelope("a call needs a command identifier"));
    return;
  }
  auto args = parse_json(args_text);
  if (!args) {
    deliver_reply(pending, error_envelope("invalid arguments of command " + command + ": " + args.error()));
    return;
  }

  // On the main loop's thread the answer is delivered at once; from any other thread it is queued
  // onto the loop.
  Responder responder([pending](std::string envelope) {
    run_on_main([pending, envelope = std::move(envelope)] { deliver_reply(pending, envelope); });
  });
  Invocation invocation(std::move(command), std::move(*args), handle, states, std::move(responder));
  try {
    route(invocation);
  } catch (...) {
    // An inline command that failed internally still answers the page.
    invocation.reject(internal_fault_text(std::current_exception()));
  }
}

// Commands without the "plugin:" prefix go to the hook, which returns true when it took the
// command. Prefixed commands must pass the permission check and are then split at the first '|':
// "plugin:window|title" gives group "window" and name "title". The built-in handlers get the first
// chance, then each plug-in whose name matches the group.
void App::Impl::route(Invocation& invocation) {
  const std::string& command = invocation.command();
  if (!command.starts_with("plugin:")) {
    bool taken = false;
    if (hook) taken = hook(invocation);
    if (!taken) invocation.reject("Command " + command + " not found");
    return;
  }

  // The origin is built from the first window and the app's root page, because on_message accepts
  // calls only from there.
  CallOrigin origin;
  origin.window_label = windows.empty() ? "" : windows.front()->label();
  origin.webview_label = origin.window_label;
  origin.local_page = true;  // on_message accepts nothing else
  origin.page_url = std::string(kPageOrigin) + "/";
  if (Status allowed = check_permission(context.permissions, command, origin); !allowed) {
    invocation.reject(allowed.error());
    return;
  }

  // Seven is the length of "plugin:". A command without '|' passes the permission check and is
  // then refused below.
  std::string_view rest = std::string_view(command).substr(7);
  std::size_t bar = rest.find('|');
  if (bar != std::string_view::npos) {
    std::string_view group = rest.substr(0, bar);
    std::string_view name = rest.substr(bar + 1);
    if (handle_core(group, name, invocation)) return;
    for (auto& plugin : plugins) {
      if (plugin->name() == group && plugin->handle(name, invocation)) return;
    }
  }
  invocation.reject("Command " + command + " is not available in this shell");
}

bool App::Impl::handle_core(std::string_view group, std::string_view command, Invocation& invocation) {
  // Uses the optional "label" argument, defaulting to the first window's label. An argument of the
  // wrong type fails, and an unknown or closed label gives "window not found".
  auto target_window = [&]() -> Result<WebWindow*> {
    auto label = invocation.optional_string_arg("label");
    if (!label) return label.failure();
    const std::string wanted = label->value_or(windows.empty() ? "" : windows.front()->label());
    WebWindow* window = find_window(wanted);
    if (!window) return fail("window not found");
    return window;
  };

  // Each handler returns true once it has resolved or rejected the call; false means it did not
  // recognise the command, so plug-ins may try it.
  if (group == "event") {
    if (command == "listen") {
      auto event = invocation.string_arg("event");
      // The comma operator rejects first and then returns true.
      if (!event) return invocation.reject(event.error()), true;
      if (!valid_event_name(*event)) return invocation.reject("invalid event name: " + *event), true;
      auto handler = invocation.u64_arg("handler");
      if (!handler) return invocation.reject(handler.error()), true;
      const std::uint64_t id = next_listener++;
      // The listener is bound to the first window, so it lasts only while that window is open.
      listeners.push_back({id, *event, *handler, windows.empty() ? "" : windows.front()->label()});
      invocation.resolve(nlohmann::json(id));
      return true;
    }
    if (command == "emit") {
      auto event = invocation.string_arg("event");
      if (!event) return invocation.reject(event.error()), true;
      if (!valid_event_name(*event)) return invocation.reject("invalid event name: " + *event), true;
      const JsonValue* payload = invocation.args().find("payload");
      // A missing payload is sent as null; any other payload is serialised again through
      // to_ordered_json before it goes out to every matching listener.
      deliver_event(*event, payload ? dump_json(to_ordered_json(*payload)) : "null");
      invocation.resolve_null();
      return true;
    }
    if (command == "unlisten") {
      auto event = invocation.string_arg("event");
      if (!event) return invocation.reject(event.error()), true;
      auto id = invocation.u64_arg("eventId");
      if (!id) return invocation.reject(id.error()), true;
      // Removes only the listener whose id and event both match. An unknown pair is not an error.
      listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                     [&](const Listener& l) { return l.id == *id && l.event == *event; }),
                      listeners.end());
      invocation.resolve_null();
      return true;
    }
    return false;
  }
  if (group == "window") {
    // Any other window command is left to the plug-ins.
    if (command != "title" && command != "is_maximized" && command != "internal_toggle_maximize") return false;
    auto window = target_window();
    if (!window) return invocation.reject(window.error()), true;
    if (command == "title") {
      invocation.resolve(nlohmann::json((*window)->title()));
    } else if (command == "is_maximized") {
      invocation.resolve(nlohmann::json((*window)->is_maximized()));
    } else {
      // The last config with a matching label wins. The window toggles only when that config is
      // both resizable and maximizable; without one nothing toggles, but the call still resolves.
      const WindowConfig* config = nullptr;
      for (const auto& c : context.config.windows) {
        if (c.label == (*window)->label()) config = &c;
      }
      if (config && config->resizable && config->maximizable) (*window)->toggle_maximize();
      invocation.resolve_null();
    }
    return true;
  }
  if (group == "webview" && command == "internal_toggle_devtools") {
    auto window = target_window();
    if (!window) return invocation.reject(window.error()), true;
    WebKitSettings* settings = webkit_web_view_get_settings((*window)->view());
    // Devtools open or close only when developer extras are enabled for the view; otherwise the
    // call resolves without doing anything.
    if (webkit_settings_get_enable_developer_extras(settings)) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector((*window)->view());
      if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    }
    invocation.resolve_null();
    return true;
  }
  return false;
}

// For each listener of the event whose window is still open, builds the message
// {"event":…,"id":…,"payload":…} and passes it as a JS string to the page callback. For event
// "ready", id 3, handler 7 and payload "null", the page runs callback(7,
// "{\"event\":\"ready\",\"id\":3,\"payload\":null}"). payload_json goes in as raw text and must be
// valid JSON. It must run on the main loop.
void App::Impl::deliver_event(const std::string& event, const std::string& payload_json) {
  for (const Listener& listener : listeners) {
    if (listener.event != event) continue;
    WebWindow* window = find_window(listener.window_label);
    if (!window) continue;
    std::string message = "{\"event\":" + dump_json(nlohmann::json(event)) + ",\"id\":" + std::to_string(listener.id) +
                          ",\"payload\":" + payload_json + "}";
    std::string script = "window.__OVLEN_INTERNALS__.callback(" + std::to_string(listener.handler) + "," +
                         dump_json(nlohmann::json(message)) + ");";
    // Evaluation is fire-and-forget: no callback is given, so script errors are not reported back.
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Plug-ins are released before the loop is dropped; windows are not destroyed here.
App::~App() {
  for (auto& plugin : impl_->plugins) plugin->release();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

// Windows are created in configuration order, and any failure is fatal. With no windows, run
// returns 0 without entering the loop; otherwise it returns the code last passed to exit, 0 by
// default.
int App::run() {
  impl_->create_web_context();
  for (const WindowConfig& config : impl_->context.config.windows) {
    if (Status created = impl_->create_window(config); !created) {
      fatal("failed to create the window " + config.label + ": " + created.error());
    }
  }
  if (impl_->windows.empty()) return 0;
  g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

void App::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

// Finds the executable through /proc/self/exe. readlink does not add a terminator, so one is
// written after at most 4095 bytes. After releasing the plug-ins it spawns the original argv (the
// path alone when there is none), closing descriptors 3 and above in the child.
Status App::restart() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return fail(os_error_text(errno));
  self[length] = '\0';

  for (auto& plugin : impl_->plugins) plugin->release();

  std::vector<char*> argv;
  for (std::string& arg : impl_->launch.argv) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(self);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int error = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(os_error_text(error));
  // This is App::exit, not the C library exit: it only quits the main loop, so this process ends
  // after run returns.
  exit(0);
  return {};
}

const AppContext& App::context() const { return impl_->context; }
const LaunchOptions& App::launch() const { return impl_->launch; }
// Returns the Env borrowed in build.
const Env& App::env() const { return *impl_->env; }
std::shared_ptr<AppHandle> App::handle() const { return impl_->handle; }

Window* App::get_webview_window(std::string_view label) { return impl_->find_window(label); }

// Safe to call from any thread. The captured Impl pointer requires the App to outlive the queued
// delivery.
void App::emit(std::string event, std::string payload_json) {
  Impl* impl = impl_.get();
  run_on_main([impl, event = std::move(event), payload = std::move(payload_json)] {
    impl->deliver_event(event, payload);
  });
}

// ---------------------------------------------------------------------------
// Builder

AppBuilder::AppBuilder() : states_(std::make_shared<StateRegistry>()) {}

// A plug-in with the same name as an earlier one replaces it, and the new one goes to the end of
// the list.
AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.erase(std::remove_if(plugins_.begin(), plugins_.end(),
                                [&](const auto& p) { return p->name() == plugin->name(); }),
                 plugins_.end());
  plugins_.push_back(std::move(plugin));
  return *this;
}

// A later hook replaces an earlier one.
AppBuilder& AppBuilder::invoke_handler(CommandHook hook) {
  hook_ = std::move(hook);
  return *this;
}

std::vector<std::string> AppBuilder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
  return names;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context, LaunchOptions launch, const Env& env) {
  // The rendering environment is released whether or not the display opened. The error names
  // DISPLAY if set, else WAYLAND_DISPLAY.
  const bool display_opened = gtk_init_check(nullptr, nullptr);
  release_gtk_rendering_environment();
  if (!display_opened) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    std::string name = display && *display ? display : (wayland && *wayland ? wayland : "");
    return fail(name.empty() ? "cannot open display: no display is set" : "cannot open display " + name);
  }

  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  impl->launch = std::move(launch);
  impl->env = &env;
  // The builder's plug-ins, state registry and hook are moved out, leaving them empty in the
  // builder.
  impl->plugins = std::move(plugins_);
  impl->states = std::move(states_);
  impl->hook = std::move(hook_);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  std::unique_ptr<App> app(new App(std::move(impl)));
  // The handle is made only after the App exists, because it needs the App's address.
  app->impl_->handle = std::make_shared<AppHandleImpl>(app.get(), app->impl_->context.config.identifier, env);

  // Plug-ins initialise in order, and the first failure returns the error. Destroying the App then
  // calls release on every plug-in, including those not yet initialised.
  for (auto& plugin : app->impl_->plugins) {
    if (Status status = plugin->initialize(*app); !status) {
      return fail("plug-in " + std::string(plugin->name()) + " failed to initialise: " + status.error());
    }
  }
  return app;
}

}  // namespace ovlen::shell
