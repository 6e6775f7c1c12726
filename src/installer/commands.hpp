// The install and uninstall commands of the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/download.hpp"
#include "installer/run_installer.hpp"
#include "hub/hub.hpp"
#include "platform/result.hpp"
#include "shell/app_handle.hpp"

namespace ovlen::installer {

// Downloads the latest installer of every product in `ids` (in order, one
// after the other), then runs the downloaded ones one at a time on the pool
// for blocking jobs, reporting each product through "hub-progress".
// The answer is the list of failures; the command itself fails only with
// "busy" or "unknown".
Result<FailureList> hub_install(shell::AppHandle& app, Hub& hub, const std::vector<std::string>& ids,
                                const DownloadOptions& options = {});

// [[id, code], …]
std::string serialize_failures(const FailureList& failures);

// Removes one product on the pool for blocking jobs. Fails with "busy",
// "unknown", "not_installed" or "uninstall_failed".
Status hub_uninstall(Hub& hub, std::string_view id, const Env& env = system_env());

}  // namespace ovlen::installer
