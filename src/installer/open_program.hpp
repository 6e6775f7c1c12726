// Starting an installed application.
#pragma once

#include <string>
#include <string_view>

#include "catalog/types.hpp"
#include "platform/env.hpp"
#include "platform/error_code.hpp"

namespace ovlen::installer {

// `win_exe` joined to the install folder: a "/" is added when the folder does
// not end with one, and an absolute `win_exe` replaces the folder. Windows
// separators in `win_exe` are read as "/".
std::string join_program_path(std::string_view folder, std::string_view win_exe);

// Detects the product and starts the program at its first location joined
// with `win_exe`, without arguments and without waiting.
// Fails with "not_installed" or "open_failed".
Status open_installed(const catalog::Product& product, const Env& env = system_env());

}  // namespace ovlen::installer
