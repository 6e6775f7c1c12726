/*
 * Turns a folder of registration files into keys sorted by name. read_registry_folder walks the
 * folder, skips hidden names and entries that are not regular files, reads each remaining file and
 * hands its text to parse_registry_entry, which splits it into Name=Data pairs in file order.
 */
#include "local_services/registry_entry.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files.hpp"

namespace ovlen::local {

std::vector<std::pair<std::string, std::string>> parse_registry_entry(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no newline is left, the whole rest is consumed, so a last line without a trailing
    // newline is still parsed and the loop then ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // Only the first '=' splits, so "A=b=c" gives name "A" and data "b=c"; an empty data part is
    // kept.
    values.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return values;
}

std::optional<std::vector<RegistryKey>> read_registry_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<RegistryKey> keys;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || !it->is_regular_file(ec)) continue;
    const Result<std::string> text = read_file(it->path().string());
    if (!text) continue;  // removed meanwhile
    keys.push_back({name, parse_registry_entry(*text)});
  }
  // Directory iteration order is unspecified, so sorting makes the result independent of it.
  std::sort(keys.begin(), keys.end(), [](const RegistryKey& a, const RegistryKey& b) { return a.name < b.name; });
  return keys;
}

}  // namespace ovlen::local
