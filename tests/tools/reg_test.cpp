// The "reg" stand-in against registration files, as the program queries it.
#include <gtest/gtest.h>

#include "detect/registry.hpp"
#include "local_services/registry_entry.hpp"
#include "site_support.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::local {
namespace {

constexpr const char* kRoot = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ovlen-setlist";

TEST(RegistryEntry, ParsesNameDataLines) {
  // The input mixes CR LF and LF endings. A line without "=" or with an empty name is dropped,
  // only the first "=" splits name from data, and empty data is kept.
  const auto values = parse_registry_entry("DisplayName=Ovlen Setlist\r\nno equals\n=empty name\nUninstallString=\"/a b/u.sh\" /S=x\nLast=");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DisplayName", "Ovlen Setlist"}, {"UninstallString", "\"/a b/u.sh\" /S=x"}, {"Last", ""}};
  EXPECT_EQ(values, expected);
}

TEST(RegStandIn, AnswersTheProgramsQueries) {
  ovlen::test::TempDir dir;
  const std::string registry = dir.mkdir("registry");
  // Each file in the registry folder is one key under the HKCU Uninstall root, named after the
  // file, with one Name=Data line per value.
  dir.write("registry/ovlen-setlist",
            "DisplayName=Ovlen Setlist\nDisplayVersion=1.1.0\nInstallLocation=/x/Ovlen Setlist\n"
            "UninstallString=\"/x/Ovlen Setlist/uninstall.sh\" /S\n");
  // A dot-prefixed file is skipped; otherwise its DisplayName would add a second match to the
  // searches below.
  dir.write("registry/.ovlen-other.123", "DisplayName=Ovlen Setlist\n");  // being written

  // A key's listing is a blank line, the key itself, one line per value indented four spaces, then
  // a blank line, with CR LF throughout.
  const std::string listing = std::string("\r\n") + kKey +
                              "\r\n    DisplayName    REG_SZ    Ovlen Setlist\r\n"
                              "    DisplayVersion    REG_SZ    1.1.0\r\n"
                              "    InstallLocation    REG_SZ    /x/Ovlen Setlist\r\n"
                              "    UninstallString    REG_SZ    \"/x/Ovlen Setlist/uninstall.sh\" /S\r\n\r\n";
  // With /e only whole data matches, so "Ovlen" finds nothing and exits 1 with a zero summary.
  // Without /e, "Setlist" matches three values. Roots and patterns compare case-insensitively, and
  // a trailing backslash is accepted. A missing registry folder gives zero matches. The HKLM root,
  // a missing key, "add" and an unknown switch exit 1 with no output. Querying the root alone
  // lists its subkeys.
  const struct {
    std::vector<std::string> args;
    bool with_registry;
    int exit_code;
    std::string output;
  } cases[] = {
      {{"query", kRoot, "/s", "/f", "Ovlen Setlist", "/d", "/e"}, true, 0,
       std::string("\r\n") + kKey + "\r\n    DisplayName    REG_SZ    Ovlen Setlist\r\n\r\nEnd of search: 1 match(es) found.\r\n"},
      {{"query", "hkey_current_user\\software\\microsoft\\windows\\currentversion\\uninstall\\", "/s", "/f",
        "ovlen setlist", "/d", "/e"},
       true, 0,
       std::string("\r\n") + kKey + "\r\n    DisplayName    REG_SZ    Ovlen Setlist\r\n\r\nEnd of search: 1 match(es) found.\r\n"},
      {{"query", kRoot, "/s", "/f", "Ovlen", "/d", "/e"}, true, 1, "\r\nEnd of search: 0 match(es) found.\r\n"},
      {{"query", kRoot, "/s", "/f", "Setlist", "/d"}, true, 0,
       std::string("\r\n") + kKey + "\r\n    DisplayName    REG_SZ    Ovlen Setlist\r\n"
                                    "    InstallLocation    REG_SZ    /x/Ovlen Setlist\r\n"
                                    "    UninstallString    REG_SZ    \"/x/Ovlen Setlist/uninstall.sh\" /S\r\n"
                                    "\r\nEnd of search: 3 match(es) found.\r\n"},
      {{"query", kRoot, "/s", "/f", "Ovlen Setlist", "/d", "/e"}, false, 1, "\r\nEnd of search: 0 match(es) found.\r\n"},
      {{"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s", "/f", "Ovlen Setlist", "/d",
        "/e"},
       true, 1, ""},
      {{"query", kKey}, true, 0, listing},
      {{"query", std::string(kKey) + "-missing"}, true, 1, ""},
      {{"query", kRoot}, true, 0, std::string("\r\n") + kKey + "\r\n"},
      {{"add", kKey}, true, 1, ""},
      {{"query", kRoot, "/z"}, true, 1, ""},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh environment with only system folders on PATH. OVLEN_LOCAL_REGISTRY is
    // added only where the case asks for it.
    std::map<std::string, std::string> vars = {{"PATH", "/usr/bin:/bin"}};
    if (c.with_registry) vars["OVLEN_LOCAL_REGISTRY"] = registry;
    const Result<ProcessOutput> run = test::run_with_env(vars, OVLEN_LOCAL_REG, c.args);
    ASSERT_TRUE(run) << run.error();
    // args[1], the key or root, labels each failure.
    EXPECT_EQ(run->exit_code, c.exit_code) << c.args[1];
    EXPECT_EQ(run->output, c.output) << c.args[1];
  }
}

}  // namespace
}  // namespace ovlen::local
