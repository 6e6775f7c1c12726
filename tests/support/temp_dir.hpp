// A temporary folder that is removed with everything in it when the object dies.
#pragma once

#include <string>
#include <string_view>

namespace ovlen::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

  // Writes a file (creating its folders) and returns its full path.
  std::string write(std::string_view relative, std::string_view content) const;
  // Creates a folder (and its parents) and returns its full path.
  std::string mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

std::string read_text(const std::string& path);
// Whether anything (a dangling link too) has this path.
bool exists(const std::string& path);

}  // namespace ovlen::test
