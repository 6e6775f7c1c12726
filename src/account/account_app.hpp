// What the account commands need of the running application, gathered in one
// value so that tests can point them at temporary folders, a local endpoint
// and a stand-in browser.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen::account {

// The limits of the wait for the browser's redirect.
struct WaitLimits {
  std::chrono::milliseconds deadline = std::chrono::seconds(300);
  std::chrono::milliseconds poll = std::chrono::milliseconds(150);
  std::chrono::milliseconds read_limit = std::chrono::seconds(5);
};

struct AccountApp {
  // APPDATA and every other variable the account code reads.
  const Env* env = &system_env();
  // The shell's per-application data folder (roaming data joined with the
  // application identifier), used when APPDATA is not set.
  std::function<Result<std::string>()> app_data_dir;
  // The program's version text ("1.2.9").
  std::string version;
  // The account web endpoint, and the limit of one whole exchange with it.
  std::string backend_url;
  std::chrono::milliseconds backend_deadline = std::chrono::seconds(30);
  // Google sign-in: authorisation endpoint and public client identifier.
  std::string google_auth_url;
  std::string google_client_id;
  // Opens an address in the default browser; fails with "browser".
  std::function<Status(std::string_view url)> open_browser;
  // Asks for the keyboard focus for the main window; may do nothing.
  std::function<void()> focus_main_window;
  // Runs a blocking job (the redirect wait) off the command's worker thread,
  // without a worker waiting for it, and hands its result to `then` once the
  // job has ended (a job that ended without one hands on a failure). Empty:
  // the job and `then` run in place, one after the other.
  using BlockingJob = std::function<Result<std::string>()>;
  using JobEnd = std::function<void(Result<std::string>)>;
  std::function<void(BlockingJob job, JobEnd then)> run_blocking;
  WaitLimits redirect_limits;
};

// The build's endpoint addresses (in a build with test overrides, those of
// OVLEN_TEST_BACKEND_URL and OVLEN_TEST_GOOGLE_AUTH_URL when set), the build's
// version and client identifier. The folder, browser and focus members are
// left for the caller.
AccountApp build_account_app(const Env& env);

}  // namespace ovlen::account
