/*
 * Decides whether a catalog product is installed and which version to report for it. Applications
 * are looked up in the uninstall registry, and plug-ins by their bundle files. detect_installed
 * gathers the locations, and lowest_version picks the smallest non-empty version among the
 * locations allowed to count. serialize_installed writes the result as JSON.
 */
#include "detect/installed.hpp"

#include "catalog/version.hpp"
#include "detect/registry.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/utf8.hpp"

namespace ovlen::detect {
namespace {

std::vector<Location> app_locations(const catalog::Product& product, const Env& env) {
  const std::optional<RegisteredApp> app = find_registered_app(product.app_name, env);
  if (!app) return {};
  std::string path = app->install_location;
  if (path.empty()) {
    // The registry names no folder: assume the per-user programs folder.
    if (const auto local = local_appdata_folder(env)) path = utf8_lossy(join_path(*local, product.app_name));
  }
  // Neither folder is checked: a registered application counts as installed.
  return {Location{"App", std::move(path), app->display_version}};
}

// Locations without a version never count, so the result is empty only when no counted location
// has one. With "1.2.0" and "1.10" it keeps "1.2.0", since 1.2 sorts below 1.10.
std::string lowest_version(const std::vector<Location>& locations, bool all_count) {
  std::string kept;
  for (const Location& location : locations) {
    if (!all_count && location.format == "AAX") continue;
    if (location.version.empty()) continue;
    // A location replaces the kept version only when it is strictly lower, so the first of two
    // equal versions is kept.
    if (kept.empty() || catalog::compare_versions(kept, location.version) > 0) kept = location.version;
  }
  return kept;
}

}  // namespace

std::optional<Installed> detect_installed(const catalog::Product& product, const Env& env) {
  std::vector<Location> locations;
  if (product.kind == "app") {
    locations = app_locations(product, env);
  } else if (product.kind == "plugin") {
    // An empty bundle name finds no locations, so the product counts as not installed.
    if (!product.bundle.empty()) locations = detect_plugin_locations(product.bundle, env);
  } else {
    return std::nullopt;
  }
  if (locations.empty()) return std::nullopt;

  // Without this flag, a product that ships no AAX but has only AAX bundles found would get an
  // empty version.
  bool all_aax = true;
  for (const Location& location : locations) all_aax = all_aax && location.format == "AAX";
  Installed installed;
  installed.version = lowest_version(locations, product.aax_shipped || all_aax);
  installed.locations = std::move(locations);
  return installed;
}

nlohmann::ordered_json serialize_installed(const Installed& installed) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = installed.version;
  nlohmann::ordered_json locations = nlohmann::ordered_json::array();
  for (const Location& location : installed.locations) locations.push_back(serialize_location(location));
  out["locations"] = std::move(locations);
  return out;
}

}  // namespace ovlen::detect
