// The path of the running program file.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace ovlen {

// The program file this process runs. Once that file has been replaced (a
// self-update renames the new file over it) the system marks the link
// " (deleted)"; the path without that mark names the new file.
Result<std::string> running_program_path();

}  // namespace ovlen
