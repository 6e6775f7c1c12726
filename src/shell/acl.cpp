/*
 * Turns capabilities into a table of command identifiers and the grants that allow or deny them,
 * then answers per-call permission checks from that table. resolve_reference splits
 * "<group>:<name>" and hands it to resolve_in_group. A default set recurses through its members
 * there, while a plain permission adds prefixed commands to the capability's allowed and denied
 * sets. check_permission then matches the caller's page and labels against the grants stored for
 * one identifier.
 */
#include "shell/acl.hpp"

#include <set>

namespace ovlen::shell {

std::string command_prefix(std::string_view group) {
  std::string_view name = group;
  // "core:window" gives "plugin:window|", while "core" itself has no "core:" prefix and gives
  // "plugin:core|".
  if (name.starts_with("core:")) name.remove_prefix(5);
  std::string prefix = "plugin:";
  prefix.append(name).push_back('|');
  return prefix;
}

namespace {

struct Resolved {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

Status resolve_reference(const std::map<std::string, Manifest>& manifests, std::string_view reference, int depth,
                         Resolved& out);

Status resolve_in_group(const std::map<std::string, Manifest>& manifests, const std::string& group,
                        std::string_view name, int depth, Resolved& out) {
  auto manifest = manifests.find(group);
  if (manifest == manifests.end()) return fail("unknown permission group: " + group);
  // The default set is checked before the permissions map, so a permission carrying the set's
  // identifier is unreachable here.
  if (name == manifest->second.default_set.identifier) {
    for (const std::string& member : manifest->second.default_set.permissions) {
      // A member without ':' names a permission of this same group, and one with ':' is a full
      // reference to any group.
      Status status = member.find(':') == std::string::npos
                          ? resolve_in_group(manifests, group, member, depth + 1, out)
                          : resolve_reference(manifests, member, depth + 1, out);
      if (!status) return status;
    }
    return {};
  }
  auto permission = manifest->second.permissions.find(std::string(name));
  if (permission == manifest->second.permissions.end()) {
    return fail("unknown permission: " + group + ":" + std::string(name));
  }
  const std::string prefix = command_prefix(group);
  // Sets collapse duplicates when several references name the same command.
  for (const std::string& command : permission->second.commands_allowed) out.allowed.insert(prefix + command);
  for (const std::string& command : permission->second.commands_denied) out.denied.insert(prefix + command);
  return {};
}

Status resolve_reference(const std::map<std::string, Manifest>& manifests, std::string_view reference, int depth,
                         Resolved& out) {
  // The depth cap also ends self-referencing default sets, as a failure rather than endless
  // recursion.
  if (depth > 8) return fail("permission sets nest too deeply: " + std::string(reference));
  // Group names may themselves contain ':', so the split is at the last one: "core:app:default"
  // gives group "core:app" and name "default".
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) {
    return fail("malformed permission reference: " + std::string(reference));
  }
  return resolve_in_group(manifests, std::string(reference.substr(0, colon)), reference.substr(colon + 1), depth,
                          out);
}

bool origin_matches(const Grant& grant, const CallOrigin& origin) {
  // A local grant matches only local pages. A remote grant matches only non-local pages whose
  // address fits its pattern.
  bool page = grant.pages.local ? origin.local_page
                                : (!origin.local_page && label_matches(grant.pages.remote_url, origin.page_url));
  if (!page) return false;
  // Any one matching window or webview pattern suffices. A grant with both lists empty matches
  // nothing.
  for (const std::string& pattern : grant.windows) {
    if (label_matches(pattern, origin.window_label)) return true;
  }
  for (const std::string& pattern : grant.webviews) {
    if (label_matches(pattern, origin.webview_label)) return true;
  }
  return false;
}

bool any_grant_matches(const std::map<std::string, std::vector<Grant>>& table, std::string_view identifier,
                       const CallOrigin& origin) {
  auto it = table.find(std::string(identifier));
  if (it == table.end()) return false;
  for (const Grant& grant : it->second) {
    if (origin_matches(grant, origin)) return true;
  }
  return false;
}

}  // namespace

Result<PermissionTable> resolve_permissions(const std::map<std::string, Manifest>& manifests,
                                            const std::vector<Capability>& capabilities) {
  PermissionTable table;
  table.manifests = manifests;
  for (const Capability& capability : capabilities) {
    // Each capability resolves separately, and its grant is stored under every command it reached,
    // possibly in both maps. A failure aborts the whole table.
    Resolved resolved;
    for (const std::string& reference : capability.permissions) {
      Status status = resolve_reference(manifests, reference, 0, resolved);
      if (!status) return fail("capability " + capability.identifier + ": " + status.error());
    }
    Grant grant{capability.pages, capability.windows, capability.webviews};
    for (const std::string& command : resolved.allowed) table.allowed[command].push_back(grant);
    for (const std::string& command : resolved.denied) table.denied[command].push_back(grant);
  }
  return table;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  // On a mismatch after a "*", the star is retried covering one more label character. For example,
  // "a*c" against "abc": 'a' matches, '*' records mark 1, 'c' misses 'b', and retrying from mark 2
  // lets 'c' match.
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status check_permission(const PermissionTable& table, std::string_view identifier, const CallOrigin& origin) {
  // A matching deny wins over any allow, and an identifier with no matching allow grant is
  // refused.
  if (!any_grant_matches(table.denied, identifier, origin) && any_grant_matches(table.allowed, identifier, origin)) {
    return {};
  }
  return fail("Command " + std::string(identifier) + " not allowed by ACL");
}

}  // namespace ovlen::shell
