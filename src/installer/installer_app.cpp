/*
 * Runs a blocking job through the application's runner when it has one, and otherwise in place on
 * the calling thread.
 */
#include "installer/installer_app.hpp"

namespace ovlen::installer {

std::optional<Status> run_blocking_job(const InstallerApp& app, std::function<Status()> job) {
  if (app.run_blocking) return app.run_blocking(std::move(job));
  return job();
}

}  // namespace ovlen::installer
