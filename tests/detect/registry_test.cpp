/*
 * Tests the lookup of an installed app in the Windows uninstall keys, run against a fake reg tool.
 * parse_reg_value reads one named string value from a line of reg output. find_matching_key scans
 * search output for the first key whose DisplayName equals a name exactly. find_registered_app
 * searches each uninstall root in turn, stops at the first root with a matching key, then lists
 * that key to read its version, install location and uninstall string. The RegistryTest fixture
 * records every reg run, so tests can check which keys were queried and in what order.
 */
#include "detect/registry.hpp"

#include <gtest/gtest.h>

#include "support/stand_ins.hpp"

namespace ovlen::detect {
namespace {

using test::kUninstallHkcu;
using test::kUninstallHklm;
using test::kUninstallWow;
using test::RegKey;
using test::StandIns;

// The cases set the rules. Only REG_SZ and REG_EXPAND_SZ lines count. The name must match whole
// and in the same case. Name, type and data must be parted by white space. A type with no data
// yields an empty string rather than nothing. Data loses only its outer white space, so the
// tab-spaced line gives "spaced  data" with its double space intact.
TEST(ParseRegValue, ReadsOnlyStringValuesOfThatName) {
  struct Case {
    std::string line;
    std::string name;
    // An empty optional means the line is not a string value of that name; an empty string means
    // it is one with no data.
    std::optional<std::string> data;
  } cases[] = {
      {"    DisplayName    REG_SZ    Ovlen Degrees", "DisplayName", "Ovlen Degrees"},
      {"DisplayName REG_SZ x", "DisplayName", "x"},
      {"\t DisplayName\tREG_SZ\t  spaced  data  \t", "DisplayName", "spaced  data"},
      {"    InstallLocation    REG_EXPAND_SZ    %LOCALAPPDATA%\\X", "InstallLocation", "%LOCALAPPDATA%\\X"},
      {"    DisplayVersion    REG_SZ", "DisplayVersion", ""},
      {"    DisplayVersion    REG_SZ    ", "DisplayVersion", ""},
      {"    DisplayVersion    REG_DWORD    0x1", "DisplayVersion", std::nullopt},
      {"    DisplayVersion    REG_MULTI_SZ    a\\0b", "DisplayVersion", std::nullopt},
      {"    DisplayVersion    REG_BINARY    00", "DisplayVersion", std::nullopt},
      {"    DisplayVersionX    REG_SZ    1.0", "DisplayVersion", std::nullopt},
      {"    displayversion    REG_SZ    1.0", "DisplayVersion", std::nullopt},
      {"    DisplayVersion", "DisplayVersion", std::nullopt},
      {"    DisplayVersion    ", "DisplayVersion", std::nullopt},
      {"    DisplayVersionREG_SZ    1.0", "DisplayVersion", std::nullopt},
      {"    Display Version    REG_SZ    1.0", "DisplayVersion", std::nullopt},
      {"", "DisplayVersion", std::nullopt},
      {"HKEY_CURRENT_USER\\X", "DisplayName", std::nullopt},
      // Unicode white space counts like ASCII white space.
      {"\xe3\x80\x80" "DisplayName\xc2\xa0REG_SZ\xe2\x80\x83Name\xe2\x80\xa8", "DisplayName", "Name"},
      // Data keeps what it holds inside, quotes and all.
      {"    UninstallString    REG_SZ    \"C:\\x\\unins000.exe\" /S", "UninstallString",
       "\"C:\\x\\unins000.exe\" /S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_reg_value(c.line, c.name), c.data);
  }
}

// Lines that start without white space are key lines, trimmed at the end. A value line belongs to
// the latest key line, and one before any key line belongs to none. The first key whose
// DisplayName data equals the name byte for byte wins. A different case or a replacement character
// in place of é fails. A name with a trailing space never matches, since data is trimmed. An empty
// name matches a DisplayName with no data.
TEST(FindMatchingKey, ScansKeyAndValueLines) {
  const std::string key = std::string(kUninstallHkcu) + "\\Degrees";
  struct Case {
    std::string label;
    std::string output;
    std::string name;
    std::optional<std::string> key;
  } cases[] = {
      {"plain", "\r\n" + key + "\r\n    DisplayName    REG_SZ    Ovlen Degrees\r\n\r\nEnd of search: 1 match(es) found.\r\n",
       "Ovlen Degrees", key},
      {"LF only, no final line end", key + "\n    DisplayName    REG_SZ    Ovlen Degrees", "Ovlen Degrees", key},
      {"key line trimmed", key + "   \r\n    DisplayName    REG_SZ    A\r\n", "A", key},
      {"first matching key wins",
       key + "1\r\n    DisplayName    REG_SZ    A\r\n" + key + "2\r\n    DisplayName    REG_SZ    A\r\n", "A", key + "1"},
      {"case differs", key + "\r\n    DisplayName    REG_SZ    ovlen degrees\r\n", "Ovlen Degrees", std::nullopt},
      {"name with trailing space", key + "\r\n    DisplayName    REG_SZ    A \r\n", "A ", std::nullopt},
      {"value before any key line",
       "    DisplayName    REG_SZ    A\r\n" + key + "\r\n    DisplayName    REG_SZ    A\r\n", "A", key},
      {"only a value before any key line", "    DisplayName    REG_SZ    A\r\n", "A", std::nullopt},
      {"indented key line is not a key", "  " + key + "\r\n    DisplayName    REG_SZ    A\r\n", "A", std::nullopt},
      {"other value names", key + "\r\n    DisplayNameX    REG_SZ    A\r\n    Publisher    REG_SZ    A\r\n", "A",
       std::nullopt},
      {"wrong type", key + "\r\n    DisplayName    REG_EXPAND_SZ    A\r\n", "A", key},
      {"number type", key + "\r\n    DisplayName    REG_DWORD    A\r\n", "A", std::nullopt},
      {"empty name matches empty data", key + "\r\n    DisplayName    REG_SZ\r\n", "", key},
      {"empty name, non-empty data", key + "\r\n    DisplayName    REG_SZ    A\r\n", "", std::nullopt},
      {"garbage", std::string("\0\xff\r\r\n\n\n", 7), "A", std::nullopt},
      {"nothing", "", "A", std::nullopt},
      {"replacement characters", key + "\r\n    DisplayName    REG_SZ    Caf\xef\xbf\xbd\r\n", "Caf\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(find_matching_key(c.output, c.name), c.key);
  }
}

RegKey app_key(const std::string& root, const std::string& sub, const std::string& name, const std::string& version,
               const std::string& location = "C:\\Apps\\X") {
  return RegKey{root + "\\" + sub,
                {{"DisplayName", "REG_SZ", name},
                 {"DisplayVersion", "REG_SZ", version},
                 {"InstallLocation", "REG_SZ", location},
                 {"UninstallString", "REG_SZ", "\"" + location + "\\uninstall.exe\" /S"}}};
}

class RegistryTest : public ::testing::Test {
 protected:
  // Puts the fake reg tool in place before each test, so find_registered_app runs it when given
  // stand_ins.env().
  void SetUp() override { stand_ins.add_reg(); }

  // The key argument of every reg run, in order.
  std::vector<std::string> queried() const {
    std::vector<std::string> keys;
    // A reg run is "query <key> ...", so args[1] is the key. A run with fewer arguments is
    // recorded as an empty string, keeping one entry per run.
    for (const auto& call : stand_ins.calls("reg")) keys.push_back(call.args.size() > 1 ? call.args[1] : "");
    return keys;
  }

  StandIns stand_ins;
};

// Roots are searched in kUninstallRoots order; the first root with a match ends the search, and
// only that key is listed. "User App" takes the per-user copy (1.0, not 2.0) after one search.
// "Both Machine" takes the native machine copy (3.0, not 3.1) after two searches. A name found
// nowhere costs three searches and no listing.
TEST_F(RegistryTest, RootsInOrder) {
  const std::string hkcu = kUninstallHkcu, hklm = kUninstallHklm, wow = kUninstallWow;
  stand_ins.reg_key(app_key(hkcu, "UserApp", "User App", "1.0", "C:\\User"));
  stand_ins.reg_key(app_key(hklm, "UserApp", "User App", "2.0", "C:\\Machine"));
  stand_ins.reg_key(app_key(hklm, "BothMachine", "Both Machine", "3.0", "C:\\Native"));
  stand_ins.reg_key(app_key(wow, "BothMachine", "Both Machine", "3.1", "C:\\Wow"));
  stand_ins.reg_key(app_key(wow, "{GUID-1}", "Wow Only", "4.0", "C:\\Wow"));
  // The binding requires kUninstallRoots to hold exactly three roots.
  const auto [r1, r2, r3] = kUninstallRoots;
  struct Case {
    std::string name;
    std::optional<RegisteredApp> app;
    std::vector<std::string> queried;
  } cases[] = {
      {"User App", RegisteredApp{"1.0", "C:\\User", "\"C:\\User\\uninstall.exe\" /S"},
       {std::string(r1), hkcu + "\\UserApp"}},
      {"Both Machine", RegisteredApp{"3.0", "C:\\Native", "\"C:\\Native\\uninstall.exe\" /S"},
       {std::string(r1), std::string(r2), hklm + "\\BothMachine"}},
      {"Wow Only", RegisteredApp{"4.0", "C:\\Wow", "\"C:\\Wow\\uninstall.exe\" /S"},
       {std::string(r1), std::string(r2), std::string(r3), wow + "\\{GUID-1}"}},
      {"Missing", std::nullopt, {std::string(r1), std::string(r2), std::string(r3)}},
      // The search lists it, the scan refuses it.
      {"user app", std::nullopt, {std::string(r1), std::string(r2), std::string(r3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's calls, so queried() shows only this case's runs.
    stand_ins.clear_calls();
    EXPECT_EQ(find_registered_app(c.name, stand_ins.env()), c.app);
    EXPECT_EQ(queried(), c.queried);
  }
}

// The key exists only under the machine root, which gives three runs. The per-user search finds
// nothing, the machine search finds the key, and the listing of that key takes no further
// arguments.
TEST_F(RegistryTest, SearchArguments) {
  stand_ins.reg_key(app_key(kUninstallHklm, "A", "Ovlen Multitrack", "1.0"));
  ASSERT_TRUE(find_registered_app("Ovlen Multitrack", stand_ins.env()));
  const auto calls = stand_ins.calls("reg");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"query", std::string(kUninstallRoots[0]), "/s", "/f",
                                                      "Ovlen Multitrack", "/d", "/e"}));
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"query", std::string(kUninstallHklm) + "\\A"}));
}

// The listing follows the parse_reg_value rules: exact names, string types only, the first value
// of a name wins, and expandable data stays unexpanded. InstallLocation loses every quote at both
// ends, so ""C:\Program Files\A"" becomes C:\Program Files\A and three quotes alone become empty.
// UninstallString keeps its quotes, and a value never listed comes back empty.
TEST_F(RegistryTest, ValuesOfTheListing) {
  const std::string key = std::string(kUninstallHkcu) + "\\App";
  struct Case {
    std::string label;
    std::vector<test::RegValue> values;
    RegisteredApp expected;
  } cases[] = {
      {"numbers are not read",
       {{"DisplayVersion", "REG_DWORD", "0x10"}, {"InstallLocation", "REG_SZ", "C:\\A"}},
       {"", "C:\\A", ""}},
      {"quotes at both ends removed",
       {{"InstallLocation", "REG_SZ", "\"\"C:\\Program Files\\A\"\""}, {"UninstallString", "REG_SZ", "\"u.exe\""}},
       {"", "C:\\Program Files\\A", "\"u.exe\""}},
      {"only quotes", {{"InstallLocation", "REG_SZ", "\"\"\""}}, {"", "", ""}},
      {"inner quotes stay", {{"InstallLocation", "REG_SZ", "C:\\\"A\"\\B"}}, {"", "C:\\\"A\"\\B", ""}},
      {"expandable kept unexpanded",
       {{"InstallLocation", "REG_EXPAND_SZ", "%LOCALAPPDATA%\\App"}, {"DisplayVersion", "REG_EXPAND_SZ", "%V%"}},
       {"%V%", "%LOCALAPPDATA%\\App", ""}},
      {"empty data", {{"DisplayVersion", "REG_SZ", ""}}, {"", "", ""}},
      {"longer names and other case are not read",
       {{"DisplayVersionMajor", "REG_SZ", "9"}, {"installlocation", "REG_SZ", "C:\\x"},
        {"UninstallStringQuiet", "REG_SZ", "q"}, {"DisplayVersion", "REG_SZ", "1.2"}},
       {"1.2", "", ""}},
      {"first value of a name wins", {{"DisplayVersion", "REG_SZ", "1"}, {"DisplayVersion", "REG_SZ", "2"}},
       {"1", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty fake registry, so only its own key can be found.
    stand_ins.reg_clear();
    // DisplayName App is what the search matches; the case's values follow it in the listing.
    test::RegKey k{key, {{"DisplayName", "REG_SZ", "App"}}};
    for (const auto& v : c.values) k.values.push_back(v);
    stand_ins.reg_key(k);
    EXPECT_EQ(find_registered_app("App", stand_ins.env()), c.expected);
  }
}

// The key added first, First, supplies the version, since the first key printed by the search
// wins.
TEST_F(RegistryTest, TwoKeysWithOneNameTakeTheFirstPrinted) {
  stand_ins.reg_key(app_key(kUninstallHklm, "First", "Dup", "1.0"));
  stand_ins.reg_key(app_key(kUninstallHklm, "Second", "Dup", "2.0"));
  const auto app = find_registered_app("Dup", stand_ins.env());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->display_version, "1.0");
}

// Once the search has named a key, a failing listing still yields an app with every field empty,
// not an empty optional.
TEST_F(RegistryTest, FailedListingStillCountsAsFound) {
  stand_ins.reg_key(app_key(kUninstallHkcu, "App", "App", "1.0"));
  stand_ins.reg_fail(std::string(kUninstallHkcu) + "\\App");
  EXPECT_EQ(find_registered_app("App", stand_ins.env()), (RegisteredApp{"", "", ""}));
}

TEST_F(RegistryTest, FailedSearchGoesOnWithTheNextRoot) {
  // The per-user root answers with a match but a failing exit code: passed over.
  const std::string user_key = std::string(kUninstallHkcu) + "\\App";
  // The search output carries exit code 1, so its match is ignored. The machine root is searched
  // next and yields 2.0.
  stand_ins.reg_raw_search(kUninstallHkcu, "\r\n" + user_key + "\r\n    DisplayName    REG_SZ    App\r\n", 1);
  stand_ins.reg_key(app_key(kUninstallHklm, "App", "App", "2.0"));
  const auto app = find_registered_app("App", stand_ins.env());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->display_version, "2.0");
}

// The search output contains an error line, a value before any key, bytes that are not UTF-8 and
// blank lines. Only the tab-separated value under the key line counts, and its trailing spaces are
// trimmed so it equals Odd.
TEST_F(RegistryTest, RawOutputWithOddLines) {
  const std::string key = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Odd";
  stand_ins.reg_raw_search(kUninstallHkcu,
                           "ERROR: something\r\n    DisplayName    REG_SZ    Odd\r\n\xff\xfe\r\n\r\n" + key +
                               "\r\n\tDisplayName\tREG_SZ\tOdd   \r\nEnd of search: 1 match(es) found.");
  // The listing uses bare LF line ends and has no uninstall string. The stray byte after 0.9
  // becomes a U+FFFD replacement character, the quotes round D:\Odd are removed, and the missing
  // UninstallString comes back empty.
  stand_ins.reg_raw_list(key, key + "\n    DisplayVersion    REG_SZ    0.9\xff\n    InstallLocation    REG_SZ    \"D:\\Odd\"");
  EXPECT_EQ(find_registered_app("Odd", stand_ins.env()), (RegisteredApp{"0.9\xef\xbf\xbd", "D:\\Odd", ""}));
}

// An empty name is passed to the search as an empty argument, at index 4 after query, root, /s and
// /f. It matches the key whose DisplayName has no data, not the named one.
TEST_F(RegistryTest, EmptyNameIsSearchedLikeAnyOther) {
  stand_ins.reg_key(RegKey{std::string(kUninstallHklm) + "\\Blank", {{"DisplayName", "REG_SZ", ""}, {"DisplayVersion", "REG_SZ", "0.1"}}});
  stand_ins.reg_key(app_key(kUninstallHklm, "Named", "Named", "1.0"));
  const auto app = find_registered_app("", stand_ins.env());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->display_version, "0.1");
  EXPECT_EQ(stand_ins.calls("reg").at(0).args.at(4), "");
}

// A key stored under the HKCU short form is still found by the search of the full-named root. The
// listing that follows names the key in full.
TEST_F(RegistryTest, AbbreviatedAndFullKeyNamesAreOneKey) {
  stand_ins.reg_key(app_key("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "Short", "Short", "1.1"));
  const auto app = find_registered_app("Short", stand_ins.env());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->display_version, "1.1");
  EXPECT_EQ(stand_ins.calls("reg").back().args.at(1), std::string(kUninstallHkcu) + "\\Short");
}

// PATH holds only an empty folder, so there is no reg to run: the raw query gives nothing and so
// does the lookup.
TEST(Registry, MissingToolFindsNothing) {
  test::TempDir empty;
  EXPECT_FALSE(run_reg_query({"query", "HKCU"}, MapEnv{{"PATH", empty.path()}}));
  EXPECT_FALSE(find_registered_app("App", MapEnv{{"PATH", empty.path()}}));
}

}  // namespace
}  // namespace ovlen::detect
