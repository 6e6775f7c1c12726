// Installed plug-in bundles in the VST3 and AAX folders, with their versions.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"

namespace ovlen::detect {

// One folder to look in for bundles of one format.
struct PluginRoot {
  std::string path;
  std::string_view format;     // "VST3" or "AAX"
  std::string_view extension;  // "vst3" or "aaxplugin", without the dot
};

// One detected install location.
struct Location {
  std::string format;   // "VST3", "AAX" or "App"
  std::string path;     // the bundle file or folder (for an application, its folder)
  std::string version;  // empty when none was found
  bool operator==(const Location&) const = default;
};

// Used when CommonProgramFiles is not set.
inline constexpr std::string_view kDefaultCommonFiles = "C:/Program Files/Common Files";

// Whether a catalog bundle name is one plain name that cannot leave the folder
// it is joined to: not empty, no "/", "\\", ":" or NUL. "." and ".." are plain:
// the extension is always added ("..vst3", "...vst3"), so they stay inside.
bool is_plain_bundle_name(std::string_view bundle);

// The folders to scan, in order: common VST3, common AAX, and the per-user
// VST3 folder when LOCALAPPDATA is set. Reads the environment on every call.
std::vector<PluginRoot> plugin_roots(const Env& env = system_env());

// The version an Info.plist states, XML or binary: CFBundleShortVersionString,
// then CFBundleVersion (non-empty strings only); none when the data is no
// property list with a dictionary at its root or gives neither.
std::optional<std::string> plist_bundle_version(std::string_view data);

// The text between the quotes that follow the first "Version" key of a
// moduleinfo.json and its colon, possibly empty; none when the text is not
// valid UTF-8 or holds no such quoted text.
std::optional<std::string> module_info_version(std::string_view text);

// The version a bundle states: Contents/Info.plist (CFBundleShortVersionString,
// then CFBundleVersion), else the quoted "Version" of a moduleinfo.json; empty
// when none gives one.
std::string read_bundle_version(const std::string& bundle_path);

// The location of `bundle` in `root`, when a file or folder of that name exists
// there (links followed). A name that is not plain gives none.
std::optional<Location> probe_bundle(std::string_view bundle, const PluginRoot& root);

// Every location of `bundle`, in the order of plugin_roots().
std::vector<Location> detect_plugin_locations(std::string_view bundle, const Env& env = system_env());

// {"format":…,"path":…,"version":…}
nlohmann::ordered_json serialize_location(const Location& location);

}  // namespace ovlen::detect
