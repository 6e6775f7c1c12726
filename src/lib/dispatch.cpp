#include "lib/dispatch.hpp"

#include <memory>
#include <string>
#include <vector>

#include "hub/hub.hpp"
#include "hub/hub_load.hpp"
#include "hub/hub_view.hpp"
#include "lib/links.hpp"
#include "shell/runtime.hpp"

namespace ovlen {

std::atomic<bool> sign_in_cancel{false};

std::optional<Command> match_command(std::string_view name) {
  switch (name.size()) {
    case 8:
      if (name == "hub_load") return Command::hub_load;
      if (name == "hub_open") return Command::hub_open;
      return std::nullopt;
    case 9:
      if (name == "open_link") return Command::open_link;
      return std::nullopt;
    case 10:
      if (name == "hub_rescan") return Command::hub_rescan;
      if (name == "hub_reveal") return Command::hub_reveal;
      if (name == "hub_manual") return Command::hub_manual;
      if (name == "report_bug") return Command::report_bug;
      return std::nullopt;
    case 11:
      if (name == "hub_install") return Command::hub_install;
      return std::nullopt;
    case 12:
      if (name == "account_load") return Command::account_load;
      if (name == "account_ping") return Command::account_ping;
      return std::nullopt;
    case 13:
      if (name == "hub_uninstall") return Command::hub_uninstall;
      return std::nullopt;
    case 14:
      if (name == "account_logout") return Command::account_logout;
      return std::nullopt;
    case 15:
      if (name == "account_profile") return Command::account_profile;
      return std::nullopt;
    case 17:
      if (name == "account_send_code") return Command::account_send_code;
      return std::nullopt;
    case 19:
      if (name == "account_verify_code") return Command::account_verify_code;
      return std::nullopt;
    case 20:
      if (name == "account_google_login") return Command::account_google_login;
      return std::nullopt;
    case 21:
      if (name == "account_cancel_google") return Command::account_cancel_google;
      return std::nullopt;
    default:  // below 8, above 21, 16 and 18
      return std::nullopt;
  }
}

bool runs_as_task(Command command) {
  switch (command) {
    case Command::hub_load:
    case Command::hub_install:
    case Command::hub_uninstall:
    case Command::report_bug:
    case Command::account_ping:
    case Command::account_profile:
    case Command::account_send_code:
    case Command::account_verify_code:
    case Command::account_google_login:
      return true;
    default:
      return false;
  }
}

namespace {

using shell::Invocation;

// Reads the keys in order; the first failure answers the call. Each reader is
// a callable returning a Result; `ok` is false once one failed.
struct KeyReader {
  Invocation& invocation;
  bool ok = true;

  template <class T>
  T take(Result<T> result) {
    if (!ok) return T{};
    if (!result) {
      invocation.reject(result.error());
      ok = false;
      return T{};
    }
    return std::move(*result);
  }

  std::shared_ptr<Hub> hub() { return take(invocation.state<Hub>("hub")); }
  std::string string(std::string_view key) { return ok ? take(invocation.string_arg(key)) : std::string(); }
  bool boolean(std::string_view key) { return ok ? take(invocation.bool_arg(key)) : false; }
  std::optional<std::string> optional_string(std::string_view key) {
    return ok ? take(invocation.optional_string_arg(key)) : std::nullopt;
  }
  std::vector<std::string> strings(std::string_view key) {
    return ok ? take(invocation.string_list_arg(key)) : std::vector<std::string>();
  }
  std::vector<nlohmann::ordered_json> values(std::string_view key) {
    return ok ? take(invocation.json_list_arg(key)) : std::vector<nlohmann::ordered_json>();
  }
  // `app` comes from the calling window and is always there.
  shell::AppHandle& app() { return invocation.app(); }
};

// Commands whose work belongs to parts of the program that are not built yet:
// the keys are read as the command will read them, then the call is answered
// with kNotAvailable.
void not_available(Invocation& invocation) { invocation.reject(kNotAvailable); }

// --- synchronous arms -------------------------------------------------------

void hub_rescan(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string source = keys.string("source");
  if (!keys.ok) return;
  invocation.resolve_json(serialize_hub_view(build_hub_view(*hub, std::move(source))));
}

void hub_open(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  if (!keys.ok) return;
  auto found = find_product(*hub, id);
  if (!found) return invocation.reject(found.error());
  not_available(invocation);
}

void open_link_arm(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string key = keys.string("key");
  if (!keys.ok) return;
  invocation.answer(open_link(key));
}

void hub_reveal_arm(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  std::string path = keys.string("path");
  if (!keys.ok) return;
  invocation.answer(hub_reveal(*hub, id, path));
}

void hub_manual_arm(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  bool en = keys.boolean("en");
  if (!keys.ok) return;
  invocation.answer(hub_manual(*hub, id, en));
}

void account_load(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_logout(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_cancel_google(Invocation& invocation) {
  sign_in_cancel.exchange(true, std::memory_order_seq_cst);
  invocation.resolve_null();
}

// --- task bodies ------------------------------------------------------------

void hub_load_task(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  if (!keys.ok) return;
  // A compiled-in catalog that does not parse fails the load with its fatal
  // text; the call is answered with it rather than left pending.
  Result<std::string> view = hub_load(*hub);
  if (!view) return invocation.reject(view.error());
  invocation.resolve_json(*view);
}

void hub_install_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  auto hub = keys.hub();
  auto ids = keys.strings("ids");
  if (!keys.ok) return;
  not_available(invocation);
}

void hub_uninstall_task(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  if (!keys.ok) return;
  not_available(invocation);
}

void report_bug_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string product = keys.string("product");
  std::string version = keys.string("version");
  std::string message = keys.string("message");
  std::string extra = keys.string("extra");
  auto images = keys.values("images");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_ping_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_profile_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string job = keys.string("job");
  std::string source = keys.string("source");
  auto studio_clients = keys.optional_string("studioClients");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_send_code_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string email = keys.string("email");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_verify_code_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string email = keys.string("email");
  std::string code = keys.string("code");
  std::string name = keys.string("name");
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  (void)consent;
  not_available(invocation);
}

void account_google_login_task(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  (void)consent;
  not_available(invocation);
}

}  // namespace

bool dispatch_command(Invocation& invocation) {
  std::optional<Command> command = match_command(invocation.command());
  if (!command) return false;

  void (*task)(Invocation&) = nullptr;
  switch (*command) {
    case Command::hub_rescan:
      hub_rescan(invocation);
      return true;
    case Command::hub_open:
      hub_open(invocation);
      return true;
    case Command::open_link:
      open_link_arm(invocation);
      return true;
    case Command::hub_reveal:
      hub_reveal_arm(invocation);
      return true;
    case Command::hub_manual:
      hub_manual_arm(invocation);
      return true;
    case Command::account_load:
      account_load(invocation);
      return true;
    case Command::account_logout:
      account_logout(invocation);
      return true;
    case Command::account_cancel_google:
      account_cancel_google(invocation);
      return true;
    case Command::hub_load:
      task = hub_load_task;
      break;
    case Command::hub_install:
      task = hub_install_task;
      break;
    case Command::hub_uninstall:
      task = hub_uninstall_task;
      break;
    case Command::report_bug:
      task = report_bug_task;
      break;
    case Command::account_ping:
      task = account_ping_task;
      break;
    case Command::account_profile:
      task = account_profile_task;
      break;
    case Command::account_send_code:
      task = account_send_code_task;
      break;
    case Command::account_verify_code:
      task = account_verify_code_task;
      break;
    case Command::account_google_login:
      task = account_google_login_task;
      break;
  }
  // The task reads the keys itself; the dispatcher neither waits for it nor
  // keeps a handle to it.
  shell::spawn_command(std::move(invocation), task);
  return true;
}

}  // namespace ovlen
