// Shows an install location in the system's file manager.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen::installer {

// The folder that the file manager opens for `path`: the folder that holds it
// (trailing separators ignored), so that the location shows among its
// neighbours. A relative result is written with a leading "./" so that it can
// never be read as an option.
std::string reveal_folder(std::string_view path);

// Opens the file manager on the folder holding `path` without waiting for it
// ("xdg-open <folder>"). Whether the path still exists is not checked.
// Fails with "open_failed" when the file manager cannot be started.
Status reveal_in_explorer(std::string_view path, const Env& env = system_env());

}  // namespace ovlen::installer
