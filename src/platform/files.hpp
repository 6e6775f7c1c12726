// File access: regular files only, errors as values.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen {

// Reads a whole regular file. A folder, a FIFO, a device, a missing file, an
// empty path or a path holding a NUL byte all fail (never block).
Result<std::string> read_file(std::string_view path);

// Writes `content` to a temporary file in the same folder, flushes it and
// renames it over `path`, so readers see the old or the new file, never a part.
// The folder must exist. The new file gets `mode` (before the umask).
Status write_file_atomic(std::string_view path, std::string_view content, unsigned mode = 0644);

// Creates the folder and its parents; an existing folder is fine.
Status create_folders(std::string_view path);

// "message (os error N)" for an errno value.
std::string os_error_text(int error);

}  // namespace ovlen
