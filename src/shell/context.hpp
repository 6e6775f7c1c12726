// The application context: everything the shell needs to build the
// application, assembled once at start-up by the program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "shell/acl.hpp"
#include "shell/assets.hpp"

namespace ovlen::shell {

// The page's address: the shell's own scheme on host "localhost".
inline constexpr std::string_view kScheme = "ovlen";
inline constexpr std::string_view kPageOrigin = "ovlen://localhost";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded assets
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  // When on, the shell would take file drops itself; off, drops reach the
  // page as DOM drag-and-drop events. The shell only supports "off".
  bool native_file_drop = false;
  bool devtools = false;
  bool incognito = false;          // off: the web data persists across runs
  std::optional<std::string> data_directory;  // none: the local data folder joined with the identifier
  bool zoom_hotkeys = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 text of a minisign public-key file
  std::string windows_install_mode;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Security: no content security policy, prototypes left unfrozen, no local
  // file serving, direct bridge; capabilities come only from the permission table.
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  // Build settings, carried along.
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Plug-in settings.
  UpdaterConfig updater;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
  bool operator==(const SemVer&) const = default;
};

// "1.2.9", "1.0.0-beta.1+7"; fails on anything else.
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string short_name;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
  Config config;
  PackageInfo package;
  std::optional<Icon> default_icon;
  PermissionTable permissions;
  // The page's files; the shell serves every request of its scheme from them.
  const AssetTable* assets = nullptr;
};

}  // namespace ovlen::shell
