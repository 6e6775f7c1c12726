// Applications registered in the Windows uninstall registry, read through the
// "reg" console tool.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"

namespace ovlen::detect {

// What the uninstall registry says of one application; each member is empty
// when the key has no readable (REG_SZ or REG_EXPAND_SZ) value of that name.
struct RegisteredApp {
  std::string display_version;
  std::string install_location;  // double quotes at both ends removed
  std::string uninstall_string;  // as read, quotes included
  bool operator==(const RegisteredApp&) const = default;
};

// The uninstall roots, searched in this order.
inline constexpr std::string_view kUninstallRoots[] = {
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// A "reg" run that takes longer is killed and counts as failed, so that a hung
// tool cannot hold the caller (and the product lock it may hold) for ever.
inline constexpr std::chrono::seconds kRegQueryLimit{30};

// The standard output of one "reg" run (invalid UTF-8 replaced), or none when
// the tool did not start, failed or ran out of time.
std::optional<std::string> run_reg_query(const std::vector<std::string>& args, const Env& env = system_env());

// The data of `line` when it is a REG_SZ or REG_EXPAND_SZ value line named
// exactly `name`: "<ws>Name<ws>TYPE<ws>Data<ws>", data trimmed, possibly empty.
std::optional<std::string> parse_reg_value(std::string_view line, std::string_view name);

// The key of the first uninstall entry whose DisplayName equals `app_name`
// exactly, scanning `output` of a "reg query /s /f" search; none without one.
std::optional<std::string> find_matching_key(std::string_view output, std::string_view app_name);

// Looks `app_name` up in the three roots in order (at most four "reg" runs).
// A matched key whose listing fails still counts as found, with empty members.
std::optional<RegisteredApp> find_registered_app(std::string_view app_name, const Env& env = system_env());

}  // namespace ovlen::detect
