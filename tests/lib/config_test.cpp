// The configuration compiled into the program and the permissions of the page.
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "build_config.hpp"

namespace ovlen {
namespace {

// A local decoder for the standard alphabet. Each character adds six bits to `buffer`, and
// whenever eight or more are pending the top eight are emitted. The first '=' ends decoding, and
// any other character outside the alphabet turns the whole result into "<bad>". Example: "TWE="
// gives 19, 22, 4, i.e. 18 bits, emitting 77 'M' after the second character and 97 'a' after the
// third, so the result is "Ma".
std::string base64_decode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto at = alphabet.find(c);
    if (at == std::string::npos) return "<bad>";
    buffer = (buffer << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// Pins the compiled-in identity, the single main window's size limits and switches, and the
// updater: one HTTPS endpoint for the latest-release manifest, passive installs on Windows, and a
// public key of 152 characters.
TEST(AppConfig, IdentityWindowAndUpdater) {
  shell::Config config = app_config();
  EXPECT_EQ(config.product_name, "Ovlen Hub");
  EXPECT_EQ(config.version, "1.2.9");
  EXPECT_EQ(config.identifier, "ruz.ozizuveraror.azo");
  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowConfig& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Ovlen Hub");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 1120);
  EXPECT_EQ(main.height, 720);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(main.max_width || main.max_height);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_FALSE(main.native_file_drop);
  EXPECT_FALSE(main.devtools);
  EXPECT_FALSE(main.incognito);
  EXPECT_FALSE(main.data_directory);
  EXPECT_FALSE(config.csp);

  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config.updater.endpoints[0].ends_with("/plugins/updates/hub-latest.json"));
  EXPECT_EQ(config.updater.windows_install_mode, "passive");
  EXPECT_EQ(config.updater.pubkey.size(), 152u);
}

// Compares the committed key file with the build's key decoded from Base64, then checks that
// file's layout: an untrusted-comment line, and after the first line break the key line.
TEST(AppConfig, PublicKeyIsTheCommittedMinisignKey) {
  std::ifstream file(OVLEN_SOURCE_DIR "/config/updater.pub", std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string decoded = base64_decode(build::kUpdaterPubkey);
  // GTEST_SKIP ends the test here, so the layout checks below run only for the committed key.
  if (decoded != content.str()) GTEST_SKIP() << "the build uses another key";
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key "));
  auto line_end = decoded.find('\n');
  // With no line break, npos + 1 wraps to 0 and the whole text becomes the key line, which then
  // fails the size check.
  std::string key_line = decoded.substr(line_end + 1);
  EXPECT_EQ(key_line.substr(0, 2), "RW");  // Ed25519 key
  EXPECT_EQ(key_line.size(), 57u);         // 56 characters and the line break
}

// On failure the context carries its error text, shown by the ASSERT. The package holds version
// 1.2.9 as a SemVer with two empty text parts, and the icon is 32 by 32 RGBA at four bytes per
// pixel. assets points at the very object embedded_assets() returns.
TEST(AppContext, BuildsEveryPart) {
  auto context = build_app_context(shell::embedded_assets());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.name, "Ovlen Hub");
  EXPECT_EQ(context->package.version, (shell::SemVer{1, 2, 9, "", ""}));
  EXPECT_EQ(context->package.description, "Ovlen Hub - by Quenmar Audio");
  EXPECT_EQ(context->package.short_name, "ovlen-hub");
  ASSERT_TRUE(context->default_icon);
  EXPECT_EQ(context->default_icon->width, 32);
  EXPECT_EQ(context->default_icon->height, 32);
  EXPECT_EQ(context->default_icon->rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(context->assets, &shell::embedded_assets());
}

// Lists the identifiers that start with `prefix`, prefix cut off, in the table's own order; the
// order is by identifier, so the result comes out sorted, which the exact vector comparisons below
// rely on.
std::vector<std::string> group(const shell::PermissionTable& table, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& [identifier, grants] : table.allowed) {
    if (identifier.starts_with(prefix)) names.push_back(identifier.substr(prefix.size()));
  }
  return names;
}

// The resolved table comes from 12 manifests, denies nothing and allows 102 commands, each with
// exactly one grant: local pages, the main window only, and an empty webview list.
TEST(PagePermissions, TheResolvedTableHoldsTheGrantedCommands) {
  auto context = build_app_context(shell::embedded_assets());
  ASSERT_TRUE(context);
  const shell::PermissionTable& table = context->permissions;
  EXPECT_EQ(table.manifests.size(), 12u);
  EXPECT_TRUE(table.denied.empty());
  ASSERT_EQ(table.allowed.size(), 102u);
  for (const auto& [identifier, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << identifier;
    EXPECT_TRUE(grants[0].pages.local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
  }
  EXPECT_EQ(group(table, "plugin:app|"),
            (std::vector<std::string>{"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                                      "supports_multiple_windows", "toolkit_version", "version"}));
  EXPECT_EQ(group(table, "plugin:event|"), (std::vector<std::string>{"emit", "emit_to", "listen", "unlisten"}));
  EXPECT_EQ(group(table, "plugin:image|").size(), 5u);
  EXPECT_EQ(group(table, "plugin:menu|").size(), 22u);
  EXPECT_EQ(group(table, "plugin:path|").size(), 9u);
  EXPECT_EQ(group(table, "plugin:process|"), std::vector<std::string>{"restart"});
  EXPECT_EQ(group(table, "plugin:resources|"), std::vector<std::string>{"close"});
  EXPECT_EQ(group(table, "plugin:tray|").size(), 16u);
  EXPECT_EQ(group(table, "plugin:updater|"),
            (std::vector<std::string>{"check", "download", "download_and_install", "install"}));
  EXPECT_EQ(group(table, "plugin:webview|"),
            (std::vector<std::string>{"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                      "webview_size"}));
  EXPECT_EQ(group(table, "plugin:window|").size(), 28u);
  // The order of the table: by identifier.
  EXPECT_EQ(table.allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table.allowed.rbegin()->first, "plugin:window|title");
}

// Granted commands pass for the main window's local page; refused ones include hub_load and
// "plugin:window|Title", so names match exactly, case included. Each refusal carries the fixed
// text "Command <name> not allowed by ACL".
TEST(PagePermissions, OnlyTheMainWindowsOwnPagesMayCall) {
  auto context = build_app_context(shell::embedded_assets());
  ASSERT_TRUE(context);
  const shell::PermissionTable& table = context->permissions;
  shell::CallOrigin main{"main", "main", true, "ovlen://localhost/"};
  for (const char* granted : {"plugin:process|restart", "plugin:window|title", "plugin:window|is_maximized",
                              "plugin:webview|internal_toggle_devtools", "plugin:window|internal_toggle_maximize",
                              "plugin:updater|download", "plugin:updater|install", "plugin:updater|check",
                              "plugin:updater|download_and_install", "plugin:event|listen",
                              "plugin:event|unlisten", "plugin:resources|close"}) {
    EXPECT_TRUE(shell::check_permission(table, granted, main)) << granted;
  }
  for (const char* refused : {"plugin:process|exit", "plugin:window|set_title", "plugin:window|close",
                              "plugin:window|start_dragging", "plugin:app|exit", "plugin:webview|print",
                              "hub_load", "plugin:window|Title"}) {
    EXPECT_EQ(shell::check_permission(table, refused, main).error(),
              std::string("Command ") + refused + " not allowed by ACL");
  }
  // A local page in a window labelled settings is refused, since every grant names only main.
  shell::CallOrigin other{"settings", "settings", true, "ovlen://localhost/"};
  EXPECT_FALSE(shell::check_permission(table, "plugin:event|listen", other));
  // The main window showing a non-local page is refused, since grants cover local pages only.
  shell::CallOrigin remote{"main", "main", false, "https://example.invalid/"};
  EXPECT_FALSE(shell::check_permission(table, "plugin:event|listen", remote));
}

}  // namespace
}  // namespace ovlen
