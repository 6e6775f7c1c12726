// Names of downloaded installer files in the Downloads folder.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace ovlen::installer {

// The product id with every character other than a letter, digit, "-", "_"
// or "." replaced by "_"; "installer" when that leaves nothing usable
// (empty, "." or "..").
std::string safe_file_name(std::string_view id);

// The file name for the installer at `url`: the last "/"-separated component
// of the location cut at its first "?" or "#", percent-decoded. When that is
// not one plain name (empty, ".", "..", or holding "/", "\", NUL or a control
// character) the product id made safe takes its place.
std::string download_file_name(std::string_view url, std::string_view id);

// The name a download is written to until it is complete: the extension
// (after the last dot that is not the first character) replaced by "part",
// or ".part" appended when there is none. A name whose extension is already
// "part" gets ".part" appended, so the partial file never is the final one.
std::string partial_file_name(std::string_view name);

// `name` with "-<n>" put before its extension (or at its end).
std::string numbered_file_name(std::string_view name, unsigned n);

// The names already given out in one install call. Each product gets a final
// name that no earlier product of the call uses, and whose partial name is not
// an earlier product's final name (and the reverse), so a later download can
// never overwrite an installer that still waits for its turn.
class FileNameBook {
 public:
  // `wanted`, or the first numbered form of it that is free; reserves it.
  std::string take(std::string_view wanted);

 private:
  bool free(const std::string& final_name, const std::string& partial_name) const;
  std::set<std::string> finals_;
  std::set<std::string> partials_;
};

}  // namespace ovlen::installer
