// Sending the user outside the program: opening a web address in the browser
// and showing a location in the file manager. Both start the system's handler
// ("xdg-open") through the process layer and return at once, without waiting.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/error_code.hpp"

namespace ovlen {

// Opens `url` with the system's URL handler without waiting for it.
// Fails with "browser" only when the handler cannot be started.
Status open_url(std::string_view url, const Env& env = system_env());

// The folder that the file manager opens for `path`: the folder that holds it
// (trailing separators ignored), so that the location shows among its
// neighbours. A relative result is written with a leading "./" so that it can
// never be read as an option.
std::string reveal_folder(std::string_view path);

// Opens the file manager on the folder holding `path` without waiting for it
// ("xdg-open <folder>"). Whether the path still exists is not checked.
// Fails with "open_failed" when the file manager cannot be started.
Status reveal_in_explorer(std::string_view path, const Env& env = system_env());

}  // namespace ovlen
