/*
 * Carries calls from the page to native code and sends answers back. receive accepts only the
 * application's own origin, parses the arguments into an Invocation and hands it to route. route
 * sends plain commands to the program's hook and "plugin:" commands, once permitted, to the
 * built-in table and then to the plug-ins. The bridge also keeps event listeners and a number for
 * each window's current page; a reload gives a new number, and call_back answers only numbers
 * still listed.
 */
#include "shell/bridge.hpp"

#include <algorithm>

#include "shell/runtime.hpp"

namespace ovlen::shell {

// The origin must be followed by nothing or by "/", "?" or "#". An address that merely begins with
// the origin's text, such as the origin followed by ".example", is refused.
bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The payload JSON is embedded as a quoted JSON string, not as an object literal, so the page
// receives it as text and the escaping keeps the script well formed.
std::string callback_script(std::uint64_t id, std::string_view payload_json) {
  return "window.__OVLEN_INTERNALS__.callback(" + std::to_string(id) + "," +
         dump_json(nlohmann::json(std::string(payload_json))) + ");";
}

namespace {

// Allows only ASCII letters, digits and "-", "/", ":", "_"; the empty name is refused.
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

// The shell's own commands, "plugin:<group>|<command>".
const Bridge::CoreRow Bridge::kCoreCommands[] = {
    {"event", "listen", &Bridge::event_listen},
    {"event", "emit", &Bridge::event_emit},
    {"event", "unlisten", &Bridge::event_unlisten},
    {"window", "title", &Bridge::window_title},
    {"window", "is_maximized", &Bridge::window_is_maximized},
    {"window", "internal_toggle_maximize", &Bridge::window_toggle_maximize},
    {"webview", "internal_toggle_devtools", &Bridge::webview_toggle_devtools},
    {"resources", "close", &Bridge::resources_close},
};

Bridge::Bridge(Parts parts) : parts_(std::move(parts)) {}

std::string Bridge::main_label() {
  Window* main = parts_.host->main_window();
  return main ? main->label() : "";
}

void Bridge::receive(std::string_view page_uri, std::optional<std::string> name, std::string_view args_json,
                     Responder responder) {
  // Only the main window's page on the application's own origin may call.
  if (!is_app_address(page_uri)) {
    responder.reject("the bridge accepts calls only from the application's own pages");
    return;
  }
  // The empty name is a name like any other: no command has it.
  if (!name) {
    responder.reject("a call needs a command identifier");
    return;
  }
  std::string command = std::move(*name);
  auto args = parse_json(args_json);
  if (!args) {
    responder.reject("invalid arguments of command " + command + ": " + args.error());
    return;
  }
  Invocation invocation(std::move(command), std::move(*args), parts_.app, parts_.states, std::move(responder));
  // The caller records the main window's current page number, which is 0 when no load was
  // recorded; call_back ignores 0.
  invocation.set_caller(Caller{weak_from_this(), current_page(main_label())});
  try {
    route(invocation);
  } catch (...) {
    // An inline command that failed internally still answers the page.
    invocation.reject(internal_fault_text(std::current_exception()));
  }
}

void Bridge::route(Invocation& invocation) {
  const std::string& command = invocation.command();
  if (!command.starts_with("plugin:")) {
    bool taken = false;
    // An absent or empty hook takes nothing, so every command without the "plugin:" prefix is then
    // rejected as not found.
    if (parts_.hook && *parts_.hook) taken = (*parts_.hook)(invocation);
    if (!taken) invocation.reject("Command " + command + " not found");
    return;
  }

  CallOrigin origin;
  origin.window_label = main_label();
  origin.webview_label = origin.window_label;
  origin.local_page = true;  // receive() accepts nothing else
  origin.page_url = std::string(kPageOrigin) + "/";
  // The origin is built from the main window alone, so permissions are checked as if every call
  // came from its local page.
  if (Status allowed = check_permission(parts_.context->permissions, command, origin); !allowed) {
    invocation.reject(allowed.error());
    return;
  }

  // 7 is the length of "plugin:", so "plugin:event|listen" gives group "event" and name "listen".
  // A command with no "|" falls through to the rejection below.
  std::string_view rest = std::string_view(command).substr(7);
  std::size_t bar = rest.find('|');
  if (bar != std::string_view::npos) {
    std::string_view group = rest.substr(0, bar);
    std::string_view name = rest.substr(bar + 1);
    // The built-in table is searched before the plug-ins, so a plug-in named like a built-in group
    // cannot take those commands.
    for (const CoreRow& row : kCoreCommands) {
      if (row.group == group && row.command == name) {
        (this->*row.run)(invocation);
        return;
      }
    }
    for (auto& plugin : *parts_.plugins) {
      if (plugin->name() == group && plugin->handle(name, invocation)) return;
    }
  }
  invocation.reject("Command " + command + " is not available in this shell");
}

Result<Window*> Bridge::target_window(const Invocation& invocation) {
  auto label = invocation.optional_string_arg("label");
  if (!label) return label.failure();
  // A missing "label" means the main window; a "label" of the wrong type fails in
  // optional_string_arg and is rejected.
  Window* window = parts_.host->find_window(label->value_or(main_label()));
  if (!window) return fail("window not found");
  return window;
}

void Bridge::resources_close(Invocation& invocation) {
  auto rid = invocation.u64_arg("rid");
  if (!rid) return invocation.reject(rid.error());
  // Values above UINT32_MAX are rejected before the cast, so a large rid cannot wrap onto a held
  // resource number.
  if (!parts_.resources || *rid > UINT32_MAX || !parts_.resources->close(static_cast<std::uint32_t>(*rid)))
    return invocation.reject("no resource is held under rid " + std::to_string(*rid));
  invocation.resolve_null();
}

void Bridge::event_listen(Invocation& invocation) {
  auto event = invocation.string_arg("event");
  if (!event) return invocation.reject(event.error());
  if (!valid_event_name(*event)) return invocation.reject("invalid event name: " + *event);
  auto handler = invocation.u64_arg("handler");
  if (!handler) return invocation.reject(handler.error());
  // Each listen takes the next id, which the page passes back with the event name to unlisten. The
  // listener is tied to whichever window is main at this moment.
  const std::uint64_t id = next_listener_++;
  listeners_.push_back({id, *event, *handler, main_label()});
  invocation.resolve(nlohmann::json(id));
}

void Bridge::event_emit(Invocation& invocation) {
  auto event = invocation.string_arg("event");
  if (!event) return invocation.reject(event.error());
  if (!valid_event_name(*event)) return invocation.reject("invalid event name: " + *event);
  const JsonValue* payload = invocation.args().find("payload");
  // An absent payload is sent as null; a present one is serialised again through to_ordered_json
  // before delivery.
  deliver_event(*event, payload ? dump_json(to_ordered_json(*payload)) : "null");
  invocation.resolve_null();
}

void Bridge::event_unlisten(Invocation& invocation) {
  auto event = invocation.string_arg("event");
  if (!event) return invocation.reject(event.error());
  auto id = invocation.u64_arg("eventId");
  if (!id) return invocation.reject(id.error());
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
  invocation.resolve_null();
}

void Bridge::window_title(Invocation& invocation) {
  auto window = target_window(invocation);
  if (!window) return invocation.reject(window.error());
  invocation.resolve(nlohmann::json((*window)->title()));
}

void Bridge::window_is_maximized(Invocation& invocation) {
  auto window = target_window(invocation);
  if (!window) return invocation.reject(window.error());
  invocation.resolve(nlohmann::json((*window)->is_maximized()));
}

void Bridge::window_toggle_maximize(Invocation& invocation) {
  auto window = target_window(invocation);
  if (!window) return invocation.reject(window.error());
  const WindowConfig* config = nullptr;
  // The loop does not stop at a match, so the last configuration with this label decides. A window
  // without one is never toggled, and the call resolves either way.
  for (const auto& c : parts_.context->config.windows) {
    if (c.label == (*window)->label()) config = &c;
  }
  if (config && config->resizable && config->maximizable) (*window)->toggle_maximize();
  invocation.resolve_null();
}

void Bridge::webview_toggle_devtools(Invocation& invocation) {
  auto window = target_window(invocation);
  if (!window) return invocation.reject(window.error());
  parts_.host->toggle_devtools(**window);
  invocation.resolve_null();
}

void Bridge::deliver_event(const std::string& event, const std::string& payload_json) {
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    Window* window = parts_.host->find_window(listener.window_label);
    if (!window) continue;
    // For event "ready", listener 3 and no payload, the message is
    // {"event":"ready","id":3,"payload":null}. It goes to the listener's handler in the listener's
    // window, and windows that are gone are skipped.
    std::string message = "{\"event\":" + dump_json(nlohmann::json(event)) + ",\"id\":" + std::to_string(listener.id) +
                          ",\"payload\":" + payload_json + "}";
    parts_.host->run_script(*window, callback_script(listener.handler, message));
  }
}

std::uint64_t Bridge::current_page(std::string_view label) const {
  for (const Page& page : pages_) {
    if (page.window_label == label) return page.page;
  }
  return 0;
}

void Bridge::page_loaded(std::string_view label) {
  // Replacing the entry gives the window a fresh number, so answers addressed to the previous page
  // no longer match in call_back.
  std::erase_if(pages_, [&](const Page& p) { return p.window_label == label; });
  pages_.push_back({std::string(label), next_page_++});
}

void Bridge::window_closed(std::string_view label) {
  // Dropping the window's listeners and page number means later events and answers for it are
  // discarded.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == label; });
  std::erase_if(pages_, [&](const Page& p) { return p.window_label == label; });
}

void Bridge::call_back(std::uint64_t page, std::uint64_t id, const std::string& payload_json) {
  // Numbers no longer listed are ignored as well; the script runs only if that page's window still
  // exists.
  if (page == 0) return;
  for (const Page& shown : pages_) {
    if (shown.page != page) continue;
    if (Window* window = parts_.host->find_window(shown.window_label)) {
      parts_.host->run_script(*window, callback_script(id, payload_json));
    }
    return;
  }
}

}  // namespace ovlen::shell
