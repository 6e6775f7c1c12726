// The backend's internals, shared by app.cpp (the application and its build)
// and window.cpp (the windows on GTK and WebKit).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/main_loop.hpp"

namespace ovlen::shell {

// A GTK window with its web view; both pointers are cleared once it closes.
class WebWindow final : public Window {
 public:
  WebWindow(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;
  std::string title() const override;
  bool is_maximized() const override;
  void toggle_maximize() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Called once the window closes. The entry stays in the list, but find_web_window no longer
  // returns it.
  void forget() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// Holds the backend's state and serves as the bridge's host. The bridge reaches the windows and
// the main loop through these overrides.
struct AppImpl final : BridgeHost {
  AppContext context;
  LaunchOptions launch;
  const Env* env = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::shared_ptr<StateRegistry> states;
  CommandHook hook;
  std::shared_ptr<AppHandle> handle;
  std::shared_ptr<Bridge> bridge;
  // Created with AppImpl, so the bridge and the plug-ins, which get it through App::resources,
  // share one table.
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();

  GMainLoop* loop = nullptr;
  int exit_code = 0;
  WebKitWebContext* web_context = nullptr;
  // Kept in creation order. main_window returns the front entry, so the first window created is
  // the only one whose page may call, and it stays first even after it has closed.
  std::vector<std::unique_ptr<WebWindow>> windows;
  bool automation_view_handed = false;
  // Set by the WebApp constructor to the application that owns these internals.
  App* owner = nullptr;

  // BridgeHost
  Window* main_window() override { return windows.empty() ? nullptr : windows.front().get(); }
  Window* find_window(std::string_view label) override { return find_web_window(label); }
  void run_script(Window& window, const std::string& script) override;
  void toggle_devtools(Window& window) override;
  // Runs fn at once on the thread that owns the default main context. From any other thread, fn is
  // queued as an idle source and runs on the loop.
  void post_to_main(std::function<void()> fn) override { run_on_main(std::move(fn)); }

  // Only open windows match. A closed window with the same label is skipped, so a label can be
  // found again once a new window takes it.
  WebWindow* find_web_window(std::string_view label) {
    for (auto& window : windows) {
      if (window->label() == label && window->gtk_window()) return window.get();
    }
    return nullptr;
  }

  // window.cpp
  void create_web_context();
  Status create_window(const WindowConfig& config);
  void on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply);
  void window_closed(WebWindow* window);
};

// The application on GTK: the core's App over these internals.
class WebApp final : public App {
 public:
  explicit WebApp(std::unique_ptr<AppImpl> impl);
  ~WebApp() override;

  int run() override;
  void exit(int code) override;
  Status restart() override;
  const AppContext& context() const override;
  const LaunchOptions& launch() const override;
  const Env& env() const override;
  std::shared_ptr<AppHandle> handle() const override;
  std::shared_ptr<ResourceTable> resources() const override;
  Window* get_webview_window(std::string_view label) override;
  void emit(std::string event, std::string payload_json) override;

  AppImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<AppImpl> impl_;
};

}  // namespace ovlen::shell
