#include "lib/app_hooks.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/open.hpp"
#include "shell/runtime.hpp"

namespace ovlen::commands {

account::AccountApp account_app(const shell::Invocation& invocation) {
  account::AccountApp app = account::build_account_app(system_env());
  std::shared_ptr<shell::AppHandle> handle = invocation.app_ptr();
  app.app_data_dir = [handle] { return handle->app_data_dir(); };
  app.open_browser = [](std::string_view url) { return open_url(url, system_env()); };
  app.focus_main_window = [handle] { handle->set_focus("main"); };
  // run_blocking is the sign-in's own (account_commands.cpp): its end answers
  // the call.
  return app;
}

installer::InstallerApp installer_app(const shell::Invocation& invocation) {
  installer::InstallerApp app;
  std::shared_ptr<shell::AppHandle> handle = invocation.app_ptr();
  app.emit = [handle](std::string event, std::string payload_json) {
    handle->emit(std::move(event), std::move(payload_json));
  };
  // The installer's task waits for each job on the pool for blocking jobs.
  app.run_blocking = [](std::function<Status()> job) -> std::optional<Status> {
    Result<Status> joined = shell::spawn_blocking(std::move(job)).join();
    if (!joined) return std::nullopt;
    return *joined;
  };
  return app;
}

}  // namespace ovlen::commands
