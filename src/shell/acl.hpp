// Permissions of the shell's own commands ("plugin:<group>|<command>").
//
// Each command group of the shell has a manifest: its commands, one "allow-"
// and one "deny-" permission per command, and a default set of permissions.
// A capability grants permissions (by "<group>:<permission>", "<group>:default"
// or "core:default") to windows and pages; resolving the capabilities against
// the manifests gives the table of allowed commands that the shell consults on
// every call. The program's own commands (without the "plugin:" prefix) are
// not subject to the table.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ovlen::shell {

struct Permission {
  std::string identifier;  // "allow-restart"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier;  // "default"
  std::string description;
  std::vector<std::string> permissions;  // member names, in order
};

struct Manifest {
  std::vector<std::string> commands;  // the group's commands, by name
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;  // keyed by identifier
};

// The shell's manifests keyed by group name: "core", "core:app", ...,
// "process", "updater".
const std::map<std::string, Manifest>& shell_manifests();

// The identifier prefix that a group's commands carry: "core:window" covers
// "plugin:window|", "process" covers "plugin:process|".
std::string command_prefix(std::string_view group);

// Which pages a grant covers.
struct PageScope {
  bool local = true;        // the pages the shell serves from the embedded assets
  std::string remote_url;   // otherwise one remote address pattern
};

struct Grant {
  PageScope pages;
  std::vector<std::string> windows;   // window label patterns ("*" matches any run)
  std::vector<std::string> webviews;  // webview label patterns
};

// A grant as the configuration declares it.
struct Capability {
  std::string identifier;
  PageScope pages;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // "core:default", "process:allow-restart", ...
};

struct PermissionTable {
  std::map<std::string, Manifest> manifests;
  std::map<std::string, std::vector<Grant>> allowed;  // full identifier -> grants
  std::map<std::string, std::vector<Grant>> denied;
};

// Resolves the capabilities; an unknown group or permission fails.
Result<PermissionTable> resolve_permissions(const std::map<std::string, Manifest>& manifests,
                                            const std::vector<Capability>& capabilities);

// Where a call comes from.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local_page = false;  // the page was served by the shell's own scheme
  std::string page_url;     // the calling page's address
};

// Glob match with "*" (any run of characters) and "?" (one character).
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a "plugin:" identifier may run for this origin: ok, or
// "Command <identifier> not allowed by ACL".
Status check_permission(const PermissionTable& table, std::string_view identifier, const CallOrigin& origin);

}  // namespace ovlen::shell
