/*
 * Implements PartialFile on POSIX. open and create_unique produce a descriptor at the partial
 * path, write and copy_from append through it, and commit syncs, closes and renames it over the
 * final path. The destructor closes any descriptor left and unlinks the partial file unless it was
 * committed or Leftover::keep was chosen. A moved-from object gets descriptor -1 and committed_
 * true, so its destructor neither closes nor unlinks.
 */
#include "platform/partial_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fd_io.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace ovlen {

Result<PartialFile> PartialFile::open(std::string partial_path, std::string final_path, Leftover leftover,
                                      unsigned mode) {
  // c_str() would end at an embedded NUL and open a shorter, different path, so such paths are
  // refused.
  if (partial_path.empty() || partial_path.find('\0') != std::string::npos) return fail("invalid path");
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link; O_TRUNC empties an
  // existing file.
  const int fd = ::open(partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode));
  if (fd < 0) return fail(os_error_text(errno));
  return PartialFile(std::move(partial_path), std::move(final_path), fd, leftover);
}

Result<PartialFile> PartialFile::create_unique(const std::string& folder, std::string_view name_prefix,
                                               std::string final_path, Leftover leftover) {
  // mkostemp fills in the six X characters and creates the file exclusively with mode 0600.
  std::string path = folder + "/" + std::string(name_prefix) + "XXXXXX";
  if (path.find('\0') != std::string::npos) return fail("invalid path");
  // The name is rewritten in place inside `path`, so path_ holds the real file name.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return PartialFile(std::move(path), std::move(final_path), fd, leftover);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : path_(std::move(other.path_)),
      final_path_(std::move(other.final_path_)),
      fd_(std::exchange(other.fd_, -1)),
      leftover_(other.leftover_),
      committed_(std::exchange(other.committed_, true)) {}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
  // With Leftover::keep an uncommitted partial file stays on disk for a later run.
  if (!committed_ && leftover_ == Leftover::remove) ::unlink(path_.c_str());
}

Status PartialFile::write(std::string_view data) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  if (const int error = write_all(fd_, data)) return fail(os_error_text(error));
  return {};
}

Status PartialFile::copy_from(std::string_view source) {
  if (source.empty() || source.find('\0') != std::string_view::npos) return fail("invalid path");
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  UniqueFd in(::open(std::string(source).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(os_error_text(errno));
  // Directories, FIFOs and devices are refused here, before any read.
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  ::fcntl(in.get(), F_SETFL, 0);  // back to blocking reads
  char buffer[256 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    // End of file means success; a failed write returns at once, and the partial file keeps what
    // was appended so far.
    if (n == 0) return {};
    if (Status written = write(std::string_view(buffer, static_cast<std::size_t>(n))); !written) return written;
  }
}

Status PartialFile::set_mode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return fail(os_error_text(errno));
  return {};
}

Status PartialFile::sync() {
  if (::fsync(fd_) != 0) return fail(os_error_text(errno));
  return {};
}

Status PartialFile::commit() {
  // Syncing before the rename ensures the final name never refers to data not yet on disk; after a
  // sync failure the descriptor stays open for the destructor.
  if (Status synced = sync(); !synced) return synced;
  // fd_ becomes -1 before close, so even a failed close is not repeated by the destructor.
  if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error_text(errno));
  // When the rename fails, committed_ stays false, so the destructor still removes a partial file
  // created with Leftover::remove.
  if (::rename(path_.c_str(), final_path_.c_str()) != 0) return fail(os_error_text(errno));
  committed_ = true;
  return {};
}

}  // namespace ovlen
