// File access: regular files only, errors as values.
#pragma once

#include <cstddef>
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

// Writes `content` into `path` itself: the file is created (with `mode`,
// before the umask) or emptied, then filled. A link is followed.
Status write_file_in_place(std::string_view path, std::string_view content, unsigned mode = 0644);

// write_file_atomic, or, when the temporary file cannot be created (a folder
// that takes no new entries, for one), write_file_in_place: whatever can be
// written in place is written, and the failure is that of the write in place.
Status write_file_atomic_or_in_place(std::string_view path, std::string_view content, unsigned mode = 0644);

// Creates the folder and its parents; an existing folder is fine.
Status create_folders(std::string_view path);

// Creates the folder, readable only by its owner; its parent must exist. An
// existing folder is fine.
Status create_private_folder(std::string_view path);

// Whether anything is at `path` (a link counts by what it points to).
bool path_exists(std::string_view path);

// What `path` itself is; a link is not followed.
enum class EntryKind { missing, file, folder, link, other };
EntryKind entry_kind(std::string_view path);

// Removes the file or link at `path` (never a folder, never what a link
// points to). Fails with the system's error text.
Status remove_file(std::string_view path);

// Whether `path` is a regular file (a link counts by what it points to).
bool is_regular_file(std::string_view path);

// Whether the two paths name one file (links followed); false when either is
// missing.
bool same_file(std::string_view a, std::string_view b);

// Gives a regular file its owner's execute permission; anything else is left
// alone (false).
bool make_user_executable(std::string_view path);

// Fills `out` with bytes from the system's random source.
Status random_bytes(unsigned char* out, std::size_t size);

// "message (os error N)" for an errno value.
std::string os_error_text(int error);

}  // namespace ovlen
