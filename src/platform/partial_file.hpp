// A file written beside its final name and moved there only once complete,
// so the final name holds an earlier whole file or the new whole file.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen {

class PartialFile {
 public:
  // What becomes of the partial file when it goes without a commit.
  enum class Leftover { remove, keep };

  // Opens `partial_path` for writing from the start (created with `mode`,
  // before the umask, or emptied); never inherited by a child. A link planted
  // at that path is refused, never written through. Fails with the system's
  // error text.
  static Result<PartialFile> open(std::string partial_path, std::string final_path, Leftover leftover,
                                  unsigned mode = 0644);
  // Creates a new file of a unique name, `name_prefix` and six more
  // characters, in `folder`, readable and writable by its owner only.
  static Result<PartialFile> create_unique(const std::string& folder, std::string_view name_prefix,
                                           std::string final_path, Leftover leftover);

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&& other) = delete;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::string& path() const { return path_; }
  // The open descriptor, for the platform's readers and sinks
  // (minisign::verify_fd, http::FdSink).
  int fd() const { return fd_; }

  // Appends `data`. Fails with the system's error text.
  Status write(std::string_view data);
  // Appends the whole content of the regular file at `source` (a link counts
  // by what it points to; a FIFO or a device fails without blocking).
  Status copy_from(std::string_view source);
  // Gives the file `mode` (not subject to the umask).
  Status set_mode(unsigned mode);
  // Flushes what was written to the disk.
  Status sync();
  // Flushes and closes the file and renames it over the final name. After a
  // failure the file is left to the destructor.
  Status commit();

 private:
  PartialFile(std::string path, std::string final_path, int fd, Leftover leftover)
      : path_(std::move(path)), final_path_(std::move(final_path)), fd_(fd), leftover_(leftover) {}

  std::string path_;
  std::string final_path_;
  int fd_ = -1;
  Leftover leftover_ = Leftover::remove;
  bool committed_ = false;
};

}  // namespace ovlen
