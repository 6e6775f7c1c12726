// The one loop that writes a whole buffer to a descriptor, for the platform's
// own files, sockets and sinks.
#pragma once

#include <string_view>

namespace ovlen {

enum class FdKind { file, socket };

// Writes all of `data`, going on after an interrupted call. Gives 0, or the
// errno of the write that failed (EIO when a write took nothing). A socket is
// written without raising SIGPIPE when its peer has gone.
int write_all(int fd, std::string_view data, FdKind kind = FdKind::file);

}  // namespace ovlen
