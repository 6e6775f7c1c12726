// What the install and uninstall commands need of the running application,
// gathered in one value as the account code does (account/account_app.hpp):
// the command layer fills it in from the calling application, tests from a
// recorder, and the installer itself links no window system.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace ovlen::installer {

struct InstallerApp {
  // Sends an event with a JSON payload to every listener of the page; any
  // thread, never blocks. Empty: events are dropped.
  std::function<void(std::string event, std::string payload_json)> emit;
  // Runs a blocking job (an installer, an uninstall) off the command's worker
  // thread and waits for it; none when the job ended without a result (by an
  // exception). Empty: the job runs in place.
  std::function<std::optional<Status>(std::function<Status()>)> run_blocking;
};

// The job through `app.run_blocking`, or in place.
std::optional<Status> run_blocking_job(const InstallerApp& app, std::function<Status()> job);

}  // namespace ovlen::installer
