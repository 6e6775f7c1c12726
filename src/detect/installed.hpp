// Whether a catalog product is installed on this computer, where, and which
// version the hub reports for it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalog/types.hpp"
#include "detect/audio_plugins.hpp"
#include "platform/env.hpp"

namespace ovlen::detect {

struct Installed {
  std::string version;              // the lowest version of the counted locations; may be empty
  std::vector<Location> locations;  // every detected location, in detection order; never empty
  bool operator==(const Installed&) const = default;
};

// The installed state of `product`, or none when no location is found.
// Plug-ins are found by their bundles, applications through the uninstall
// registry. AAX locations take part in the version choice only when the
// product ships AAX or when every location is AAX. Never fails.
std::optional<Installed> detect_installed(const catalog::Product& product, const Env& env = system_env());

// {"version":…,"locations":[…]}
nlohmann::ordered_json serialize_installed(const Installed& installed);

}  // namespace ovlen::detect
