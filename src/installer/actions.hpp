// The install and uninstall commands of the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/installer_app.hpp"
#include "installer/download.hpp"
#include "installer/run_installer.hpp"
#include "hub/hub.hpp"
#include "platform/result.hpp"

namespace ovlen::installer {

// Downloads the latest installer of every product in `ids` (in order, one
// after the other), then runs the downloaded ones one at a time as blocking
// jobs of `app`, reporting each product through "hub-progress".
// The answer is the list of failures; the command itself fails only with
// "busy" or "unknown".
Result<FailureList> hub_install(const InstallerApp& app, Hub& hub, const std::vector<std::string>& ids,
                                const DownloadOptions& options = {});

// [[id, code], …]
std::string serialize_failures(const FailureList& failures);

// Removes one product in a blocking job of `app`. Fails with "busy",
// "unknown", "not_installed" or "uninstall_failed".
Status hub_uninstall(const InstallerApp& app, Hub& hub, std::string_view id, const Env& env = system_env());

}  // namespace ovlen::installer
