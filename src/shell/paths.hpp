// The shell's known folders on Linux.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen::shell {

// Roaming application data: $XDG_CONFIG_HOME, else $HOME/.config.
Result<std::string> roaming_data_dir(const Env& env);
// Local application data: $XDG_DATA_HOME, else $HOME/.local/share.
Result<std::string> local_data_dir(const Env& env);

// `base` + "/" + `name`, without doubling a trailing "/".
std::string join_path(std::string_view base, std::string_view name);

}  // namespace ovlen::shell
