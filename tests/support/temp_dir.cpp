/*
 * Makes a uniquely named folder under the system temporary directory and deletes it, with
 * everything in it, when the object is destroyed. The destructor first gives the owner full rights
 * on every subfolder and then removes the tree, reporting errors only through an error_code so
 * destruction never throws. The remaining functions build paths and create files and folders
 * inside it, and two free helpers read a file whole and test whether a path exists.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ovlen::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the trailing six X characters in place, so the pattern must be a writable
  // buffer that ends in exactly that run.
  std::string pattern = (fs::temp_directory_path() / "ovlen-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so that tests may leave read-only folders behind.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped so that only folders inside the tree get their permissions changed,
    // never a link's target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Without the added owner rights above, entries inside a read-only folder could not be removed.
  fs::remove_all(path_, ec);
}

// No normalisation: an empty `relative` leaves a trailing slash, and a leading slash in it gives a
// double one.
std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::write(std::string_view relative, std::string_view content) const {
  const std::string full = *this / relative;
  // This is the throwing overload, so a failure here raises a filesystem error before the file is
  // opened.
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::mkdir(std::string_view relative) const {
  const std::string full = *this / relative;
  fs::create_directories(full);
  return full;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened leaves the stream with nothing to copy, so the result is an empty
  // string, not an error.
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace ovlen::test
