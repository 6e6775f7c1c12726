/*
 * POSIX file helpers: whole-file reads, atomic and in-place writes, folder creation, checks on
 * what a path is, and random bytes. Each helper first refuses an empty path or one holding a NUL,
 * then turns an errno into 'message (os error N)'. atomic_write serves both atomic writers and
 * reports whether its temporary file was created. This lets write_file_atomic_or_in_place fall
 * back to writing in place only when that temporary file could not be opened.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/fd_io.hpp"
#include "platform/unique_fd.hpp"

namespace ovlen {
namespace {

bool usable_path(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

Status write_content(int fd, std::string_view data) {
  if (const int error = write_all(fd, data)) return fail(os_error_text(error));
  return {};
}

}  // namespace

// A write that returns 0 would otherwise loop forever, so it ends the loop with EIO; a short write
// just moves on to the rest.
int write_all(int fd, std::string_view data, FdKind kind) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that has gone must not end the program.
    const ssize_t n = kind == FdKind::socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL)
                                             : ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Result<std::string> read_file(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  const std::string p(path);
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");

  std::string content;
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

namespace {

// The temporary file's failure to be created is told apart from the rest.
struct AtomicWrite {
  // False only when opening the temporary file failed; once that file exists, every later outcome
  // comes back with true and its own status.
  bool temp_created = false;
  Status status;
};

AtomicWrite atomic_write(const std::string& target, std::string_view content, unsigned mode) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000000);

  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return {false, fail(os_error_text(errno))};
  Status written = write_content(fd.get(), content);
  if (written && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
  if (::close(fd.release()) != 0 && written) written = fail(os_error_text(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(os_error_text(errno));
  // Any failure after the open, including a failed rename, removes the temporary file so no
  // '.tmp-' entry stays beside the target.
  if (!written) ::unlink(temp.c_str());
  return {true, std::move(written)};
}

}  // namespace

Status write_file_atomic(std::string_view path, std::string_view content, unsigned mode) {
  if (!usable_path(path)) return fail("invalid path");
  return atomic_write(std::string(path), content, mode).status;
}

Status write_file_in_place(std::string_view path, std::string_view content, unsigned mode) {
  if (!usable_path(path)) return fail("invalid path");
  const std::string target(path);
  // O_TRUNC empties the file before writing, so a failure part-way leaves only the bytes written
  // so far.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return fail(os_error_text(errno));
  Status written = write_content(fd.get(), content);
  if (::close(fd.release()) != 0 && written) written = fail(os_error_text(errno));
  return written;
}

Status write_file_atomic_or_in_place(std::string_view path, std::string_view content, unsigned mode) {
  if (!usable_path(path)) return fail("invalid path");
  AtomicWrite atomic = atomic_write(std::string(path), content, mode);
  // The atomic attempt's open error is dropped here; the result is that of the in-place write.
  if (atomic.temp_created) return std::move(atomic.status);
  return write_file_in_place(path, content, mode);
}

Status create_folders(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(std::string(path)), ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

Status create_private_folder(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  const std::string target(path);
  // 0700 asks for owner-only access; the umask can only narrow it further.
  if (::mkdir(target.c_str(), 0700) == 0) return {};
  // Saved first because the stat below can overwrite errno.
  const int error = errno;
  struct stat st {};
  // An existing folder is fine and keeps its own permissions; a link to one also counts, since
  // stat follows it. An existing file fails with EEXIST's text.
  if (error == EEXIST && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(os_error_text(error));
}

bool path_exists(std::string_view path) {
  if (!usable_path(path)) return false;
  struct stat st {};
  // stat follows links, so a link to nothing reports false.
  return ::stat(std::string(path).c_str(), &st) == 0;
}

EntryKind entry_kind(std::string_view path) {
  if (!usable_path(path)) return EntryKind::missing;
  struct stat st {};
  // lstat looks at the entry itself, so a link is reported as a link even when it points to a
  // folder.
  if (::lstat(std::string(path).c_str(), &st) != 0) return EntryKind::missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

Status remove_file(std::string_view path) {
  if (!usable_path(path)) return fail("invalid path");
  // unlink does not remove a folder; on one it fails and that error is returned.
  if (::unlink(std::string(path).c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

bool is_regular_file(std::string_view path) {
  if (!usable_path(path)) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(std::string_view a, std::string_view b) {
  if (!usable_path(a) || !usable_path(b)) return false;
  struct stat sa {}, sb {};
  // Same device and inode number mean one file, even when it is reached through different paths or
  // hard links.
  return ::stat(std::string(a).c_str(), &sa) == 0 && ::stat(std::string(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool make_user_executable(std::string_view path) {
  if (!usable_path(path)) return false;
  const std::string target(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Keeps the permission and special bits and adds owner execute: 0644 becomes 0744.
  return ::chmod(target.c_str(), (st.st_mode & 07777) | S_IXUSR) == 0;
}

Status random_bytes(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  // getrandom may fill less than asked or be interrupted; the loop keeps the bytes it got and asks
  // for the rest. A size of 0 makes no call and succeeds.
  while (filled < size) {
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace ovlen
