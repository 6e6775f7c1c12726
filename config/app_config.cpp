/*
 * Builds the application's fixed configuration and, once per run, the application context around
 * it. app_config fills in identity, the single main window from main_window, security, packaging
 * and updater settings. build_app_context takes that configuration and checks the development
 * URL's shape. It then attaches the asset table, decodes the embedded window icon, parses the
 * version into the package record and resolves the page's permissions. A failure at the URL,
 * version or permission step returns at once, so a context comes back only when all three succeed.
 */
#include "config/app_config.hpp"

#include <cstddef>

#include "build_config.hpp"
#include "shell/gtk/icon.hpp"

namespace ovlen {
namespace config {
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPng_size;
}  // namespace config

namespace {

// The development server's address: parsed when the context is built, never
// loaded (the page always comes from the embedded assets).
constexpr std::string_view kDevUrl = "http://localhost:1430";

Status check_url(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  // A position of 0 means an empty scheme, as in "://host".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return fail("invalid URL: " + std::string(url));
  for (char c : url.substr(0, scheme_end)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return fail("invalid URL: " + std::string(url));
    }
  }
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return fail("invalid URL: " + std::string(url));
  if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    // The five-digit cap keeps the value at most 99999, so the unsigned sum cannot overflow before
    // the 65535 check.
    if (port.empty() || port.size() > 5) return fail("invalid URL: " + std::string(url));
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return fail("invalid URL: " + std::string(url));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return fail("invalid URL: " + std::string(url));
  }
  return {};
}

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1120;
  window.height = 720;
  window.min_width = 900;
  window.min_height = 600;
  window.resizable = true;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.fullscreen = false;
  window.maximized = false;
  window.focus = true;
  window.visible = true;
  window.decorations = true;
  window.always_on_top = false;
  window.native_file_drop = false;  // drops reach the page as DOM events
  window.devtools = false;
  window.incognito = false;          // local storage survives restarts
  window.zoom_hotkeys = false;
  return window;
}

}  // namespace

shell::Config app_config() {
  shell::Config config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kAppVersion);
  config.identifier = std::string(kIdentifier);
  config.windows = {main_window()};
  // Leaves the content security policy unset.
  config.csp.reset();
  config.freeze_prototype = false;
  config.asset_protocol = false;
  config.dev_url = std::string(kDevUrl);
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.updater.endpoints = {build::kUpdaterEndpoint};
  config.updater.pubkey = build::kUpdaterPubkey;
  config.updater.windows_install_mode = "passive";
  return config;
}

Result<shell::AppContext> build_app_context(const shell::AssetTable& assets) {
  shell::AppContext context;
  context.config = app_config();
  if (Status url = check_url(context.config.dev_url); !url) return url.failure();

  // Only a pointer is stored, so the caller's table must outlive the context.
  context.assets = &assets;

  // No icon is not an error: the window then has none.
  if (auto icon = shell::decode_png_icon(config::kWindowIconPng, config::kWindowIconPng_size)) {
    context.default_icon = std::move(*icon);
  }

  auto version = shell::parse_semver(kAppVersion);
  if (!version) return version.failure();
  context.package.name = std::string(kProductName);
  context.package.version = *version;
  context.package.authors = {"Quenmar Audio"};
  context.package.description = "Ovlen Hub - by Quenmar Audio";
  context.package.short_name = "ovlen-hub";

  // Combines the shell's manifests with the page's grant from page_capabilities.
  auto permissions = shell::resolve_permissions(shell::shell_manifests(), page_capabilities());
  if (!permissions) return permissions.failure();
  context.permissions = std::move(*permissions);
  return context;
}

}  // namespace ovlen
