// reg: the stand-in of the Windows "reg" tool for local runs. It answers the
// two queries the program makes of the per-user uninstall registry from the
// registration files in $OVLEN_LOCAL_REGISTRY (registry_entry.hpp):
//
//   reg query <key> /s /f <text> [/d] [/e] [/k]   search below <key>
//   reg query <key>                               list one key
//
// Output is reg.exe's: CR LF lines, key lines at column 0, value lines
// "    Name    REG_SZ    Data". Exit code 0 when something was found, 1
// (with an error on standard error for a missing key) otherwise.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_services/registry_entry.hpp"

namespace {

using ovlen::local::kUninstallKey;
using ovlen::local::RegistryKey;

constexpr std::string_view kMissing = "ERROR: The system was unable to find the specified registry key or value.\r\n";
constexpr std::string_view kSyntax = "ERROR: Invalid syntax.\r\nType \"REG QUERY /?\" for usage.\r\n";

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A key path with the long root name, without a trailing backslash, lower case.
std::string canonical(std::string_view key) {
  std::string k = lower(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  if (k == "hkcu" || k.starts_with("hkcu\\")) k = "hkey_current_user" + k.substr(4);
  return k;
}

// The registration a key names, or the root itself (an empty name).
enum class Place { root, entry, none };
Place locate(std::string_view key, std::string& entry) {
  const std::string k = canonical(key);
  const std::string root = lower(kUninstallKey);
  if (k == root) return Place::root;
  if (k.starts_with(root + "\\") && k.find('\\', root.size() + 1) == std::string::npos) {
    entry = k.substr(root.size() + 1);
    return Place::entry;
  }
  return Place::none;
}

std::string value_line(const std::pair<std::string, std::string>& value) {
  return "    " + value.first + "    REG_SZ    " + value.second + "\r\n";
}

std::string key_path(const RegistryKey& key) { return std::string(kUninstallKey) + "\\" + key.name; }

struct Search {
  std::string text;
  bool data_only = false;
  bool keys_only = false;
  bool exact = false;
  bool matches(std::string_view candidate) const {
    return exact ? lower(candidate) == lower(text) : lower(candidate).find(lower(text)) != std::string::npos;
  }
};

int search(const std::vector<RegistryKey>& keys, const Search& s) {
  std::string out;
  int count = 0;
  for (const RegistryKey& key : keys) {
    std::string block;
    const bool key_hit = !s.data_only && s.matches(key.name);
    if (key_hit) ++count;
    if (!s.keys_only) {
      for (const auto& value : key.values) {
        const bool hit = s.data_only ? s.matches(value.second) : s.matches(value.first) || s.matches(value.second);
        if (hit) {
          block += value_line(value);
          ++count;
        }
      }
    }
    if (key_hit || !block.empty()) out += "\r\n" + key_path(key) + "\r\n" + block;
  }
  out += "\r\nEnd of search: " + std::to_string(count) + " match(es) found.\r\n";
  write_all(1, out);
  return count > 0 ? 0 : 1;
}

int list(const std::vector<RegistryKey>& keys, Place place, const std::string& entry) {
  if (place == Place::root) {
    std::string out = "\r\n";
    for (const RegistryKey& key : keys) out += key_path(key) + "\r\n";
    write_all(1, out);
    return 0;
  }
  for (const RegistryKey& key : keys) {
    if (lower(key.name) != entry) continue;
    std::string out = "\r\n" + key_path(key) + "\r\n";
    for (const auto& value : key.values) out += value_line(value);
    write_all(1, out + "\r\n");
    return 0;
  }
  write_all(2, kMissing);
  return 1;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2 || lower(args[0]) != "query") {
    write_all(2, kSyntax);
    return 1;
  }
  std::optional<Search> find;
  bool data_only = false, keys_only = false, exact = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string option = lower(args[i]);
    if (option == "/s") {
      // Registrations have no subkeys: a search is always as deep as they go.
    } else if (option == "/d") {
      data_only = true;
    } else if (option == "/k") {
      keys_only = true;
    } else if (option == "/e") {
      exact = true;
    } else if (option == "/f" && i + 1 < args.size()) {
      find = Search{args[++i]};
    } else {
      write_all(2, kSyntax);
      return 1;
    }
  }

  std::string entry;
  const Place place = locate(args[1], entry);
  const char* folder = std::getenv(std::string(ovlen::local::kRegistryFolderVariable).c_str());
  std::optional<std::vector<RegistryKey>> keys;
  if (folder != nullptr && *folder != '\0') keys = ovlen::local::read_registry_folder(folder);
  if (!keys) keys.emplace();  // no registrations yet: an empty root
  if (place == Place::none) {
    write_all(2, kMissing);
    return 1;
  }
  if (find) {
    find->data_only = data_only;
    find->keys_only = keys_only;
    find->exact = exact;
    if (place == Place::entry) {
      std::erase_if(*keys, [&](const RegistryKey& key) { return lower(key.name) != entry; });
    }
    return search(*keys, *find);
  }
  return list(*keys, place, entry);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (...) {
    return 1;
  }
}
