#include "lib/app_hooks.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/redirect.hpp"
#include "platform/open.hpp"
#include "shell/runtime.hpp"

namespace ovlen::commands {

namespace {

// Runs `job` on the pool for blocking jobs and waits for it: a long wait
// never holds a command worker. None when the job ended without a result.
template <class R>
std::optional<R> run_blocking(std::function<R()> job) {
  Result<R> joined = shell::spawn_blocking(std::move(job)).join();
  if (!joined) return std::nullopt;
  return std::move(*joined);
}

}  // namespace

account::AccountApp account_app(const shell::Invocation& invocation) {
  account::AccountApp app = account::build_account_app(system_env());
  std::shared_ptr<shell::AppHandle> handle = invocation.app_ptr();
  app.app_data_dir = [handle] { return handle->app_data_dir(); };
  app.open_browser = [](std::string_view url) { return open_url(url, system_env()); };
  app.focus_main_window = [handle] { handle->set_focus("main"); };
  // The wait for the browser blocks for minutes. A job that ended without a
  // result is a failed sign-in.
  app.run_blocking = [](std::function<Result<std::string>()> job) -> Result<std::string> {
    std::optional<Result<std::string>> result = run_blocking(std::move(job));
    if (!result) return fail(std::string(account::kGoogleFailed));
    return std::move(*result);
  };
  return app;
}

installer::InstallerApp installer_app(const shell::Invocation& invocation) {
  installer::InstallerApp app;
  std::shared_ptr<shell::AppHandle> handle = invocation.app_ptr();
  app.emit = [handle](std::string event, std::string payload_json) {
    handle->emit(std::move(event), std::move(payload_json));
  };
  app.run_blocking = [](std::function<Status()> job) { return run_blocking(std::move(job)); };
  return app;
}

}  // namespace ovlen::commands
