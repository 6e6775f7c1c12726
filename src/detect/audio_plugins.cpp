#include "detect/audio_plugins.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/utf8.hpp"

namespace ovlen::detect {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A non-empty string value of `key` in `dict`.
std::optional<std::string> plist_text(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // The stored bytes and their length: a binary list's UTF-16 string may hold
  // U+0000, which plist_get_string_val stops the process on (an assertion).
  std::uint64_t length = 0;
  const char* raw = plist_get_string_ptr(node, &length);
  if (!raw) return std::nullopt;
  std::string text(raw, ::strnlen(raw, length));  // up to the first NUL
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> version_from_plist(const std::string& bundle_path) {
  const Result<std::string> data = read_file(join_path(bundle_path, "Contents/Info.plist"));
  if (!data) return std::nullopt;
  return plist_bundle_version(*data);
}

std::optional<std::string> version_from_module_info(const std::string& path) {
  const Result<std::string> data = read_file(path);
  if (!data) return std::nullopt;
  return module_info_version(*data);
}

}  // namespace

std::optional<std::string> plist_bundle_version(std::string_view data) {
  if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  plist_t parsed = nullptr;
  // Reads both encodings: XML and the binary one that starts with "bplist00".
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &parsed);
  const PlistPtr root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  if (auto text = plist_text(root.get(), "CFBundleShortVersionString")) return text;
  return plist_text(root.get(), "CFBundleVersion");
}

// Searches the text without parsing it.
std::optional<std::string> module_info_version(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::size_t key = text.find("\"Version\"");
  if (key == std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.find(':', key + 9);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::size_t open = text.find('"', colon + 1);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

bool is_plain_bundle_name(std::string_view bundle) {
  if (bundle.empty()) return false;
  return bundle.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::vector<PluginRoot> plugin_roots(const Env& env) {
  const std::string common = common_program_files_folder(env).value_or(std::string(kDefaultCommonFiles));
  std::vector<PluginRoot> roots;
  roots.push_back({join_path(common, "VST3"), "VST3", "vst3"});
  roots.push_back({join_path(common, "Avid/Audio/Plug-Ins"), "AAX", "aaxplugin"});
  if (const auto local = local_appdata_folder(env)) {
    roots.push_back({join_path(*local, "Programs/Common/VST3"), "VST3", "vst3"});
  }
  return roots;
}

std::string read_bundle_version(const std::string& bundle_path) {
  if (auto version = version_from_plist(bundle_path)) return *version;
  for (const char* relative : {"Contents/Resources/moduleinfo.json", "Contents/moduleinfo.json"}) {
    // The first file that gives a quoted value decides, even an empty one.
    if (auto version = version_from_module_info(join_path(bundle_path, relative))) return *version;
  }
  return {};
}

std::optional<Location> probe_bundle(std::string_view bundle, const PluginRoot& root) {
  // A catalog name with a separator, a drive or a parent step could reach
  // outside the plug-in folders (and a later uninstall would delete there).
  if (!is_plain_bundle_name(bundle)) return std::nullopt;
  std::string file_name(bundle);
  file_name += '.';
  file_name += root.extension;
  const std::string candidate = join_path(root.path, file_name);
  if (!path_exists(candidate)) return std::nullopt;
  return Location{std::string(root.format), utf8_lossy(candidate), read_bundle_version(candidate)};
}

std::vector<Location> detect_plugin_locations(std::string_view bundle, const Env& env) {
  std::vector<Location> found;
  for (const PluginRoot& root : plugin_roots(env)) {
    if (auto location = probe_bundle(bundle, root)) found.push_back(std::move(*location));
  }
  return found;
}

nlohmann::ordered_json serialize_location(const Location& location) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["format"] = location.format;
  out["path"] = location.path;
  out["version"] = location.version;
  return out;
}

}  // namespace ovlen::detect
