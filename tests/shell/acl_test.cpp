/*
 * Tests the shell's access-control layer: the built-in command manifests, glob matching of window
 * labels, and the path from capabilities through resolve_permissions to check_permission. Each
 * permission test first resolves capabilities built by grant into a table, which must succeed,
 * then asks that table about one command for one call origin.
 */
#include "shell/acl.hpp"

#include <gtest/gtest.h>

namespace ovlen::shell {
namespace {

TEST(Manifests, EveryCommandHasAnAllowAndADenyPermission) {
  const auto& manifests = shell_manifests();
  ASSERT_EQ(manifests.size(), 12u);
  std::size_t commands = 0, permissions = 0;
  for (const auto& [group, manifest] : manifests) {
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_TRUE(manifest.default_set.description.empty());
    EXPECT_EQ(manifest.permissions.size(), 2 * manifest.commands.size()) << group;
    commands += manifest.commands.size();
    permissions += manifest.permissions.size();
  }
  // Permissions must stay exactly twice the commands in every group, so the totals move together:
  // 2 × 178 = 356.
  EXPECT_EQ(commands, 178u);
  EXPECT_EQ(permissions, 356u);
  // With no commands, the two-per-command rule above also leaves core with no permissions.
  EXPECT_TRUE(manifests.at("core").commands.empty());
  const Manifest& process = manifests.at("process");
  EXPECT_EQ(process.permissions.at("allow-restart").commands_allowed, std::vector<std::string>{"restart"});
  EXPECT_EQ(process.permissions.at("deny-restart").commands_denied, std::vector<std::string>{"restart"});
  EXPECT_EQ(manifests.at("updater").permissions.count("allow-download-and-install"), 1u);
  EXPECT_EQ(process.default_set.permissions, (std::vector<std::string>{"allow-exit", "allow-restart"}));
  // A "core:" group drops that prefix, so "core:window" gets the same "plugin:<name>|" shape as a
  // plain group like "updater".
  EXPECT_EQ(command_prefix("core:window"), "plugin:window|");
  EXPECT_EQ(command_prefix("updater"), "plugin:updater|");
}

TEST(LabelPatterns, Glob) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
      {"*", "", true},          {"*", "any", true},      {"m*n", "main", true},    {"m*n", "mai", false},
      {"ma?n", "main", true},   {"ma?n", "man", false},  {"*-x*", "a-b-x", true}, {"", "", true},
  };
  // Matching is case-sensitive and covers the whole label: * spans any run, even an empty one, and
  // ? takes exactly one character, so "ma?n" fails on "man". An empty pattern matches only an
  // empty label.
  for (const Case& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}

// Builds a capability named "test" that grants the given permission references to the listed
// windows, only "main" by default.
Capability grant(std::vector<std::string> permissions, std::vector<std::string> windows = {"main"}) {
  Capability capability;
  capability.identifier = "test";
  capability.windows = std::move(windows);
  capability.permissions = std::move(permissions);
  return capability;
}

TEST(PermissionTable, ResolvesSetsAndChecksTheOrigin) {
  auto table = resolve_permissions(shell_manifests(), {grant({"core:event:default", "process:allow-restart"})});
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->allowed.size(), 5u);  // four event commands and restart
  // A call from window "main" on the application's own origin; each origin below changes one part
  // of it, and both are refused.
  CallOrigin main{"main", "main", true, "ovlen://localhost/"};
  EXPECT_TRUE(check_permission(*table, "plugin:event|listen", main));
  EXPECT_TRUE(check_permission(*table, "plugin:process|restart", main));
  EXPECT_EQ(check_permission(*table, "plugin:process|exit", main).error(),
            "Command plugin:process|exit not allowed by ACL");
  EXPECT_EQ(check_permission(*table, "plugin:nothing|here", main).error(),
            "Command plugin:nothing|here not allowed by ACL");

  CallOrigin other_window{"settings", "settings", true, "ovlen://localhost/"};
  EXPECT_FALSE(check_permission(*table, "plugin:event|listen", other_window));
  CallOrigin remote_page{"main", "main", false, "https://example.invalid/"};
  EXPECT_FALSE(check_permission(*table, "plugin:event|listen", remote_page));

  // A deny wins over an allow for the same origin.
  auto denied = resolve_permissions(shell_manifests(),
                                    {grant({"core:event:default"}), grant({"core:event:deny-listen"})});
  // Both grants cover "main", so listen is both allowed and denied, while emit is only allowed.
  ASSERT_TRUE(denied);
  EXPECT_FALSE(check_permission(*denied, "plugin:event|listen", main));
  EXPECT_TRUE(check_permission(*denied, "plugin:event|emit", main));
}

TEST(PermissionTable, UnknownReferencesFail) {
  // Unknown set in a known group, unknown permission, no colon, empty group, empty permission
  // name.
  for (const char* reference : {"core:nope:default", "process:allow-fly", "nogroup", ":x", "process:"}) {
    EXPECT_FALSE(resolve_permissions(shell_manifests(), {grant({reference})})) << reference;
  }
}

}  // namespace
}  // namespace ovlen::shell
