/*
 * Derives the names of downloaded installers: a name taken from the download location or the
 * product id, its ".part" twin, and numbered variants. FileNameBook combines partial_file_name and
 * numbered_file_name to step through candidates until one clashes with nothing given out earlier
 * in the same call.
 */
#include "installer/file_names.hpp"

#include "platform/percent.hpp"

namespace ovlen::installer {
namespace {

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators and control bytes are refused after decoding, so "a%2Fb" becomes "a/b" and falls
    // back to the id.
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

// The position of the dot that starts the extension, or npos.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".setup" has none.
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string safe_file_name(std::string_view id) {
  std::string name;
  name.reserve(id.size());
  // Each byte is checked alone, so a two-byte UTF-8 letter becomes "__".
  for (const char c : id) name.push_back(is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' ? c : '_');
  if (name.empty() || name == "." || name == "..") return "installer";
  return name;
}

std::string download_file_name(std::string_view url, std::string_view id) {
  // For example, ".../files/Setup%20A.exe?v=2" is cut to ".../files/Setup%20A.exe", and its last
  // component decodes to "Setup A.exe".
  const std::size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  const std::size_t slash = url.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name = percent_decode(last);
  if (plain_name(name)) return name;
  return safe_file_name(id);
}

std::string partial_file_name(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::string(name) + ".part";
  // "a.part" becomes "a.part.part", while "a.exe" becomes "a.part".
  if (name.substr(dot + 1) == "part") return std::string(name) + ".part";
  return std::string(name.substr(0, dot)) + ".part";
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  const std::string suffix = "-" + std::to_string(n);
  const std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  // ("setup.exe", 2) gives "setup-2.exe"; ("setup", 2) gives "setup-2".
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

bool FileNameBook::free(const std::string& final_name, const std::string& partial_name) const {
  // Free means the final name is neither a taken final nor a taken partial name, and its partial
  // name is not a taken final name.
  return !finals_.contains(final_name) && !partials_.contains(final_name) && !finals_.contains(partial_name);
}

std::string FileNameBook::take(std::string_view wanted) {
  std::string name(wanted);
  // Numbers start at 2 and always derive from `wanted`. For example, after "a.exe" is taken
  // (reserving "a.part"), wanting "a.part" clashes with that partial name, so it yields
  // "a-2.part".
  for (unsigned n = 2; !free(name, partial_file_name(name)); ++n) name = numbered_file_name(wanted, n);
  finals_.insert(name);
  partials_.insert(partial_file_name(name));
  return name;
}

}  // namespace ovlen::installer
