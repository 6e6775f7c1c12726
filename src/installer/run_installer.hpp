// Running one downloaded installer, and what the install command does with
// its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/installer_app.hpp"
#include "catalog/types.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/error_code.hpp"

namespace ovlen::installer {

// The system's code for an operation the user cancelled.
inline constexpr std::int64_t kCancelledExitCode = 1223;

// (product id, error code), in the order the failures happened.
using ProductFailure = std::pair<std::string, std::string>;
using FailureList = std::vector<ProductFailure>;

// Whether the file named by the last component of `path` is a Windows
// Installer package: its extension (after the last dot that is not the first
// character) is "msi" in any case.
bool is_msi_package(std::string_view path);

// What is started for an installer: "msiexec" "/i" <path> "/passive" for a
// package, otherwise the file itself with the product's silent arguments.
LaunchRequest installer_launch(const std::string& installer_path, const catalog::Product& product);

// The error code of an installer's exit code; none for 0. The code is read as
// a signed 32-bit number: 1223 is "cancelled", every other one
// "install_failed:exit <code>".
std::optional<std::string> installer_exit_error(std::int64_t exit_code);

// Starts the installer, waits for it without a time limit, and maps the
// outcome: success, "cancelled", "install_failed:exit N", or
// "install_failed:" and the start failure's text. A set-up program is given
// its run bit first.
Status run_installer(const std::string& installer_path, const catalog::Product& product,
                     const Env& env = system_env());

// The job for the pool for blocking jobs: owns its copies and runs the
// installer once.
Status install_job(std::string installer_path, catalog::Product product, const Env& env = system_env());

// After one installer job: on success the installer file is deleted (unless
// `keep_file`: a local source that is the file itself) and "done" is emitted;
// on failure "error" is emitted and (id, code) appended to `failures`.
void finish_install(const InstallerApp& app, std::string_view id, const Status& result,
                    const std::string& installer_path, FailureList& failures, bool keep_file = false);

}  // namespace ovlen::installer
