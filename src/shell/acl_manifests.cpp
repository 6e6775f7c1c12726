// The shell's permission manifests: for each command group its commands and
// the commands of its default set. Every command has an "allow-" and a "deny-"
// permission named after it (underscores become dashes).
#include <algorithm>
#include <initializer_list>

#include "shell/acl.hpp"

namespace ovlen::shell {
namespace {

using Names = std::initializer_list<const char*>;

// One group's spec: both lists together make up the group's commands, and only the first list's
// commands are granted by the group's default set.
struct GroupSpec {
  const char* group;
  Names granted_by_default;  // the default set's commands
  Names other_commands;      // the group's remaining commands
};

// Each entry becomes one manifest keyed by its group name. The order of entries and of commands
// within them does not change the command list, which is sorted, or the permissions, which sit in
// a map; it only sets the order of the default set's permission names.
const GroupSpec kGroups[] = {
    {"core:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "toolkit_version", "version"},
     {"app_show", "app_hide", "set_app_theme", "set_dock_visibility", "default_window_icon", "list_data_stores",
      "remove_data_store", "list_profiles", "remove_profile", "exit"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"},
     {}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
      "resolve_external_bin"},
     {}},
    {"core:resources", {"close"}, {}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "show_menu"},
     {}},
    {"core:webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {"create_webview", "create_webview_window", "webview_show", "webview_hide", "webview_close",
      "set_webview_position", "set_webview_size", "set_webview_focus", "set_webview_zoom", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "print", "clear_all_browsing_data"}},
    {"core:window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
     {"create", "close", "destroy", "show", "hide", "center", "maximize", "minimize", "unmaximize", "unminimize",
      "toggle_maximize", "request_user_attention", "set_size", "set_min_size", "set_max_size",
      "set_size_constraints", "set_position", "set_resizable", "set_maximizable", "set_minimizable",
      "set_closable", "set_decorations", "set_shadow", "set_always_on_top", "set_always_on_bottom",
      "set_visible_on_all_workspaces", "set_content_protected", "set_fullscreen", "set_skip_taskbar",
      "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
      "set_ignore_cursor_events", "set_focus", "set_focusable", "set_enabled", "set_title", "set_theme",
      "set_icon", "set_effects", "set_badge_count", "set_badge_label", "set_overlay_icon", "set_progress_bar",
      "set_background_color", "set_title_bar_style", "start_dragging", "start_resize_dragging",
      "set_size_increments", "set_prevent_overflow"}},
    {"process", {"exit", "restart"}, {}},
    {"updater", {"check", "download", "download_and_install", "install"}, {}},
};

// The default set of "core": the default sets of the core groups, in order.
const char* const kCoreDefaultMembers[] = {
    "core:path:default",  "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// Appends the command to the prefix, turning every underscore into a dash and keeping every other
// character: ("allow-", "set_always_on_top") gives "allow-set-always-on-top".
std::string permission_name(const char* prefix, std::string_view command) {
  std::string name = prefix;
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

// Every group manifest gets a sorted command list, an allow and a deny permission per command, and
// a default set named "default" that grants the allow permission of each default command. For
// "core:event" that is four commands, eight permissions and a default set of four names.
std::map<std::string, Manifest> build_manifests() {
  std::map<std::string, Manifest> manifests;
  for (const GroupSpec& spec : kGroups) {
    Manifest manifest;
    manifest.default_set.identifier = "default";
    // Copying an initializer_list does not copy its elements, so this walks the spec's two arrays
    // in place, default commands first.
    for (Names names : {spec.granted_by_default, spec.other_commands}) {
      for (const char* command : names) manifest.commands.emplace_back(command);
    }
    // Sorting by byte value makes the command order independent of the spec: "is_enabled" comes
    // before "set_enabled".
    std::sort(manifest.commands.begin(), manifest.commands.end());
    for (const std::string& command : manifest.commands) {
      Permission allow{permission_name("allow-", command), {command}, {}};
      Permission deny{permission_name("deny-", command), {}, {command}};
      // map::emplace keeps the first entry for an identifier and drops a later one with the same
      // name.
      manifest.permissions.emplace(allow.identifier, allow);
      manifest.permissions.emplace(deny.identifier, deny);
    }
    // The default set holds permission names, not commands, in the spec's order rather than the
    // sorted order.
    for (const char* command : spec.granted_by_default) {
      manifest.default_set.permissions.push_back(permission_name("allow-", command));
    }
    manifests.emplace(spec.group, std::move(manifest));
  }
  // The "core" manifest has no commands or permissions of its own; its default set only names the
  // core groups' default sets in "group:default" form.
  Manifest core;
  core.default_set.identifier = "default";
  for (const char* member : kCoreDefaultMembers) core.default_set.permissions.emplace_back(member);
  manifests.emplace("core", std::move(core));
  return manifests;
}

}  // namespace

// The map is built on the first call only. C++ runs a function-local static's initialiser once,
// even when several threads call at the same time, and the reference stays valid for the rest of
// the program.
const std::map<std::string, Manifest>& shell_manifests() {
  static const std::map<std::string, Manifest> manifests = build_manifests();
  return manifests;
}

}  // namespace ovlen::shell
