// The application as the program and the plug-ins see it: builder, plug-ins,
// the main window with its web view and the event loop. Nothing here names a
// web engine: a backend (src/shell/gtk: GTK 3 and WebKitGTK) implements App
// and Window and builds the application (AppBuilder::build).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"
#include "platform/result.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/state.hpp"

namespace ovlen::shell {

class App;
class ResourceTable;
class Window;

// How the process was started.
struct LaunchOptions {
  std::vector<std::string> argv;  // the program path first
  // Lets WebKitWebDriver drive the main view (off by default).
  bool automation = false;
};

// The launch flag that allows automation.
inline constexpr std::string_view kAutomationFlag = "--automation";

LaunchOptions parse_launch_options(int argc, char** argv);

// A plug-in of the shell. Plug-ins are initialised in list order while the
// application is built; the commands "plugin:<name>|<command>" go to the
// plug-in of that name once the permission table has granted them.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual Status initialize(App& app) = 0;
  // True when the plug-in took the call (it then answers it).
  virtual bool handle(std::string_view command, Invocation& invocation) {
    (void)command;
    (void)invocation;
    return false;
  }
  // Lets go of what the plug-in holds in the system (before a restart).
  virtual void release() {}
  // Takes back what release() let go (the restart failed: the program runs on).
  virtual void restore(App& app) { (void)app; }
};

// The one command hook for the program's own commands: true when it took the
// call; false leaves the call to the shell, which refuses it as not found.
using CommandHook = std::function<bool(Invocation&)>;

class AppBuilder {
 public:
  AppBuilder();

  // Appends the plug-in; an earlier plug-in of the same name is removed first.
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);

  // Registers shared state by type; a second registration of a type is fatal.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_->manage(std::move(value));
    return *this;
  }

  AppBuilder& invoke_handler(CommandHook hook);

  std::vector<std::string> plugin_names() const;

  // Creates the event loop, initialises the plug-ins in order and prepares the
  // windows of the configuration. Fails with the shell's error. Implemented
  // by the backend.
  Result<std::unique_ptr<App>> build(AppContext context, LaunchOptions launch, const Env& env = system_env());

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateRegistry> states_;
  CommandHook hook_;
};

class App {
 public:
  virtual ~App() = default;

  // Creates the configured windows and runs the event loop until the last
  // window has closed or the application was asked to exit; the result is
  // the exit code.
  virtual int run() = 0;

  // Ends the event loop with this exit code.
  virtual void exit(int code) = 0;

  // Releases every plug-in, starts this program again with the same
  // arguments and ends the event loop with code 0.
  virtual Status restart() = 0;

  virtual const AppContext& context() const = 0;
  virtual const LaunchOptions& launch() const = 0;
  virtual const Env& env() const = 0;
  virtual std::shared_ptr<AppHandle> handle() const = 0;
  // Native objects the page holds by number (plugin:resources|close).
  virtual std::shared_ptr<ResourceTable> resources() const = 0;

  // The window with a web view that carries this label, or nullptr.
  virtual Window* get_webview_window(std::string_view label) = 0;

  // Sends an event to the page's listeners; any thread.
  virtual void emit(std::string event, std::string payload_json) = 0;
};

// A top-level window with its web view. Used on the main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual std::string title() const = 0;
  virtual bool is_maximized() const = 0;
  virtual void toggle_maximize() = 0;
};

}  // namespace ovlen::shell
