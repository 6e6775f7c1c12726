// The folders the program reads from the environment, in one place.
//
// The Windows folders are read by their variable names: unset stays unset and
// set-but-empty is the empty text; the program invents no value (the run script
// maps them to the desktop's folders when they are unset). The desktop's own
// folders follow the XDG base-directory rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen {

// APPDATA: the roaming application-data folder of the Windows layout.
std::optional<std::string> appdata_folder(const Env& env = system_env());
// LOCALAPPDATA: the per-user local folder (per-user plug-ins, applications).
std::optional<std::string> local_appdata_folder(const Env& env = system_env());
// USERPROFILE: the user's profile folder.
std::optional<std::string> user_profile_folder(const Env& env = system_env());
// CommonProgramFiles: the common plug-in folders' parent.
std::optional<std::string> common_program_files_folder(const Env& env = system_env());

// The hub's data folder: APPDATA, then "DuvazorErazo", then "Hub"; none when
// APPDATA is not set. An empty APPDATA gives a relative path; an APPDATA that
// ends in a backslash (a Windows folder text) gets no second separator. The
// folder is neither created nor checked.
std::optional<std::string> data_dir(const Env& env = system_env());

// The desktop's roaming application data: $XDG_CONFIG_HOME, else $HOME/.config.
// Relative values are ignored; fails when neither names a folder.
Result<std::string> roaming_data_dir(const Env& env = system_env());
// The desktop's local application data: $XDG_DATA_HOME, else $HOME/.local/share.
Result<std::string> local_data_dir(const Env& env = system_env());

}  // namespace ovlen
