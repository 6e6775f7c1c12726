// Removing an installed product: a plug-in's bundles (what our own rights
// cannot delete goes to one elevated PowerShell run), or an application
// through the uninstaller it registered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/types.hpp"
#include "platform/env.hpp"
#include "platform/error_code.hpp"

namespace ovlen::installer {

// Each path as a PowerShell single-quoted literal. Inside such a literal
// PowerShell reads U+2018..U+201B as apostrophes too, so those are doubled
// along with "'"; nothing else is changed.
std::vector<std::string> powershell_quote(const std::vector<std::string>& paths);

// "Remove-Item -LiteralPath <quoted>,<quoted> -Recurse -Force"
std::string removal_script(const std::vector<std::string>& paths);

// The script as UTF-16LE (no byte-order mark), then standard Base64 with
// padding: what "-EncodedCommand" takes. Ill-formed UTF-8 becomes U+FFFD.
std::string encode_powershell_command(std::string_view script);

// The outer command that starts the removal elevated and exits with its code.
std::string elevation_command(std::string_view encoded_script);

// A registered UninstallString split into the program and the argument text
// appended verbatim (see split_uninstall_string's rules in the .cpp).
struct UninstallCommand {
  std::string program;
  std::string arguments;  // empty: none
  bool operator==(const UninstallCommand&) const = default;
};
UninstallCommand split_uninstall_string(std::string_view uninstall_string);

// The arguments a child sees in the command-line text that follows its
// program, split by the C runtime's rules (blanks separate; quotes group;
// backslashes escape only before a quote; "" inside quotes is one quote).
std::vector<std::string> split_windows_arguments(std::string_view text);

// Deletes each path's tree with our own rights, never following links (a
// link is removed as a link; a path that is a file is refused and kept).
// Returns the paths that still exist afterwards, in order.
std::vector<std::string> delete_bundles(const std::vector<std::string>& paths);

// The whole uninstall of one product; blocking.
Result<void> uninstall_product(const catalog::Product& product, const Env& env = system_env());

// The job for the pool for blocking jobs: owns its copy.
Result<void> uninstall_job(catalog::Product product, const Env& env = system_env());

}  // namespace ovlen::installer
