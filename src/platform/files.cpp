/*
 * Reads whole regular files, writes files by replacing them through a temporary file, and creates
 * folder trees. Every failure comes back as a text built from errno.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/unique_fd.hpp"

namespace ovlen {
namespace {

bool usable_path(std::string_view path) {
  // Empty paths and paths with an embedded NUL are refused up front, since the C calls would see a
  // different name or none.
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Result<std::string> read_file(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  const std::string p(path);
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail(os_error_text(errno));
  // Checked on the opened descriptor, not the path, so the test applies to exactly what will be
  // read.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");

  std::string content;
  // The size is only a hint. Reading goes on until read returns 0, so a file that grows or shrinks
  // meanwhile is still read to its end.
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Status write_file_atomic(std::string_view path, std::string_view content) {
  if (!usable_path(path)) return fail("invalid path");
  const std::string target(path);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Gives a name such as 'conf.json.tmp-4242-123456789' beside the target, so the rename stays
  // within one folder. O_EXCL refuses any existing file of that name.
  const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);

  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(os_error_text(errno));
  Status written = write_all(fd.get(), content);
  // Flushed before the rename so that the new name never points at content not yet on disk. A
  // close error counts only when nothing failed before it.
  if (written && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
  if (::close(fd.release()) != 0 && written) written = fail(os_error_text(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(os_error_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

Status create_folders(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::string(path)), ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

}  // namespace ovlen
