// The page bridge, apart from the web engine: it takes the page's messages,
// routes each call to the program's command hook, to a core command of the
// shell or to a plug-in, and delivers events to the page's listeners.
//
// The engine side (the backend's window.cpp) reads each message, answers through the
// responder it hands over, and runs the scripts that the bridge composes.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/resources.hpp"
#include "shell/state.hpp"

namespace ovlen::shell {

// What the bridge needs of the engine's windows.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // The window whose page may call (the first one created), or nullptr.
  virtual Window* main_window() = 0;
  // The open window with this label, or nullptr.
  virtual Window* find_window(std::string_view label) = 0;
  // Runs a script in the window's page (nothing is waited for).
  virtual void run_script(Window& window, const std::string& script) = 0;
  // Opens or closes the window's developer tools, where they are enabled.
  virtual void toggle_devtools(Window& window) = 0;
  // Runs `fn` on the main thread (at once when called there); any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
};

// Whether the address is a page of the application's own origin.
bool is_app_address(std::string_view uri);

// The script that runs the page's numbered callback `id` with a JSON text.
std::string callback_script(std::uint64_t id, std::string_view payload_json);

class Bridge final : public PageCallbacks, public std::enable_shared_from_this<Bridge> {
 public:
  struct Parts {
    const AppContext* context = nullptr;
    std::vector<std::unique_ptr<Plugin>>* plugins = nullptr;
    const CommandHook* hook = nullptr;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<StateRegistry> states;
    BridgeHost* host = nullptr;
    std::shared_ptr<ResourceTable> resources;
  };

  explicit Bridge(Parts parts);

  // One message of the main window's page: `page_uri` is the address the page
  // is on, `command` and `args_json` are the texts that it posted (none: the
  // command was not a string). Answers through `responder` exactly once (at
  // once, or later from a task).
  void receive(std::string_view page_uri, std::optional<std::string> command, std::string_view args_json,
               Responder responder);

  // The call's way to its handler: the program's hook, a core command or a
  // plug-in; a call that no one takes is refused.
  void route(Invocation& invocation);

  // Calls every listener of `event` with {event, id, payload}.
  void deliver_event(const std::string& event, const std::string& payload_json);

  // A new document has been committed in the window: callbacks of the
  // earlier one (channels) are dropped from now on.
  void page_loaded(std::string_view label);

  // Forgets the listeners and the page of a window that has closed.
  void window_closed(std::string_view label);

  // The document now shown in the main window (0 before the first one); an
  // answer given to call_back with it reaches that document and no later one.
  std::uint64_t main_page() { return current_page(main_label()); }

  // PageCallbacks
  void call_back(std::uint64_t page, std::uint64_t id, const std::string& payload_json) override;
  void post(std::function<void()> fn) override { parts_.host->post_to_main(std::move(fn)); }

 private:
  using CoreCommand = void (Bridge::*)(Invocation&);
  struct CoreRow {
    std::string_view group;
    std::string_view command;
    CoreCommand run;
  };
  static const CoreRow kCoreCommands[];

  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
    std::string window_label;
  };

  std::string main_label();
  // The window named by the optional `label` argument (the main one without it).
  Result<Window*> target_window(const Invocation& invocation);

  void event_listen(Invocation& invocation);
  void event_emit(Invocation& invocation);
  void event_unlisten(Invocation& invocation);
  void window_title(Invocation& invocation);
  void window_is_maximized(Invocation& invocation);
  void window_toggle_maximize(Invocation& invocation);
  void webview_toggle_devtools(Invocation& invocation);
  void resources_close(Invocation& invocation);

  Parts parts_;
  struct Page {
    std::string window_label;
    std::uint64_t page;
  };
  std::uint64_t current_page(std::string_view label) const;

  std::vector<Listener> listeners_;
  std::vector<Page> pages_;
  std::uint64_t next_page_ = 1;
  std::uint64_t next_listener_ = 1;
};

}  // namespace ovlen::shell
