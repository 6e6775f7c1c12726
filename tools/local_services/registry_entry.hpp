// The local stand-in of the per-user uninstall registry: one file per
// registered application in the folder named by OVLEN_LOCAL_REGISTRY.
//
// The file's name is the key's name under kUninstallKey; each line is one
// value "Name=Data" (all values are REG_SZ). Names starting with "." are
// files being written and are not read. The set-up scripts of the catalog
// site write these files; the "reg" stand-in reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovlen::local {

inline constexpr std::string_view kRegistryFolderVariable = "OVLEN_LOCAL_REGISTRY";
inline constexpr std::string_view kUninstallKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct RegistryKey {
  std::string name;  // the key's own name, below kUninstallKey
  std::vector<std::pair<std::string, std::string>> values;  // in file order
};

// The values of one registration file's text: lines "Name=Data" (a "\r"
// before the line end is dropped); lines without "=" or with an empty name
// are skipped.
std::vector<std::pair<std::string, std::string>> parse_registry_entry(std::string_view text);

// Every registration in `folder`, sorted by name; none when the folder is
// missing or unreadable.
std::optional<std::vector<RegistryKey>> read_registry_folder(const std::string& folder);

}  // namespace ovlen::local
