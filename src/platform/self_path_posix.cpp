/*
 * Finds the running program's file by reading the /proc/self/exe link, and drops the " (deleted)"
 * mark the system appends once that file has been replaced.
 */
#include "platform/self_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files.hpp"

namespace ovlen {

Result<std::string> running_program_path() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return fail(os_error_text(errno));
  std::string path(buffer, static_cast<std::size_t>(length));
  static constexpr std::string_view kDeleted = " (deleted)";
  // The mark is removed only when no file with the marked name exists, so a file whose real name
  // ends that way is kept unchanged.
  if (path.ends_with(kDeleted) && access(path.c_str(), F_OK) != 0) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace ovlen
