/*
 * Tests detect_installed, which reports a product's version and every location where it is found.
 * For a plugin it collects bundle copies from the folder rows and picks one version from them. For
 * an app it reads uninstall registry entries and derives a single App location. PluginFolders
 * builds real folder trees. The AppDetection fixture registers keys and counts the reg processes
 * each lookup starts.
 */
#include "detect/installed.hpp"

#include <gtest/gtest.h>

#include "support/bundles.hpp"
#include "platform/json.hpp"
#include "support/stand_ins.hpp"

namespace ovlen::detect {
namespace {

using test::plist_with;
using test::PluginFolders;

// aax_shipped decides whether AAX copies take part in the version choice when a VST3 copy also
// exists.
catalog::Product plugin(const std::string& bundle, bool aax_shipped = false) {
  catalog::Product p;
  p.id = "ovlen-glue";
  p.name = "Ovlen Glue";
  p.kind = "plugin";
  p.bundle = bundle;
  p.aax_shipped = aax_shipped;
  return p;
}

catalog::Product app(const std::string& app_name) {
  catalog::Product p;
  p.id = "ovlen-degrees";
  p.name = "Ovlen Degrees";
  p.kind = "app";
  p.app_name = app_name;
  return p;
}

TEST(DetectInstalled, PluginVersionChoice) {
  enum Row { vst3, aax, user_vst3 };
  struct Copy {
    Row row;
    std::optional<std::string> version;  // none: a bundle without a version
  };
  struct Case {
    std::string label;
    std::vector<Copy> copies;
    bool aax_shipped;
    std::string version;
  } cases[] = {
      {"AAX does not count without shipping", {{vst3, "2.0.0"}, {aax, "1.0.0"}}, false, "2.0.0"},
      {"AAX counts when shipped", {{vst3, "2.0.0"}, {aax, "1.0.0"}}, true, "1.0.0"},
      {"only AAX: all count", {{aax, "1.2"}}, false, "1.2"},
      {"VST3 without version, AAX not counted", {{vst3, std::nullopt}, {aax, "1.0"}}, false, ""},
      {"lowest VST3 wins", {{vst3, "1.2.0"}, {user_vst3, "1.1.9"}}, false, "1.1.9"},
      {"equal versions: first in row order", {{vst3, "1.2"}, {user_vst3, "1.2.0"}}, false, "1.2"},
      {"equal versions the other way", {{vst3, "1.2.0"}, {user_vst3, "1.2"}}, false, "1.2.0"},
      {"versionless copy before a versioned one", {{vst3, std::nullopt}, {user_vst3, "3.1"}}, false, "3.1"},
      {"numeric order, not text order", {{vst3, "1.10"}, {user_vst3, "1.9"}}, false, "1.9"},
      {"no versions at all", {{vst3, std::nullopt}, {aax, std::nullopt}, {user_vst3, std::nullopt}}, true, ""},
  };
  // The rules from the cases: AAX copies count only when aax_shipped is set or no VST3 copy
  // exists. Among counted copies that have a version, the lowest by numeric order wins, and ties
  // go to the earlier row. Versionless copies are skipped, and an empty version results when no
  // counted copy has one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PluginFolders folders;
    std::vector<Location> expected;
    for (const Copy& copy : c.copies) {
      const std::string folder = copy.row == vst3 ? folders.vst3() : copy.row == aax ? folders.aax() : folders.user_vst3();
      const std::string file = copy.row == aax ? "Glue.aaxplugin" : "Glue.vst3";
      if (copy.version) {
        folders.folder_bundle(folder, file, plist_with({{"CFBundleShortVersionString", copy.version->c_str()}}));
      } else {
        folders.folder_bundle(folder, file);
      }
      // Every copy is expected in locations, whether counted or not and versioned or not, in row
      // order.
      expected.push_back({copy.row == aax ? "AAX" : "VST3", folder + "/" + file, copy.version.value_or("")});
    }
    const auto installed = detect_installed(plugin("Glue", c.aax_shipped), folders.env());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->version, c.version);
    EXPECT_EQ(installed->locations, expected);
  }
}

TEST(DetectInstalled, NothingFound) {
  PluginFolders folders;
  folders.folder_bundle(folders.vst3(), "Glue.vst3");
  // A bundle named only by its extension, which an empty bundle name would match and must not.
  folders.folder_bundle(folders.vst3(), ".vst3");
  catalog::Product other = plugin("Glue");
  other.kind = "Plugin";
  catalog::Product no_kind = plugin("Glue");
  no_kind.kind = "";
  // An empty name, an absent bundle, a path with steps that would reach the existing Glue.vst3, a
  // kind differing only in case, and an empty kind each give no result.
  for (const catalog::Product& p : {plugin(""), plugin("Vocal"), plugin("../VST3/Glue"), other, no_kind}) {
    SCOPED_TRACE(p.kind + " / " + p.bundle);
    EXPECT_FALSE(detect_installed(p, folders.env()));
  }
}

class AppDetection : public ::testing::Test {
 protected:
  void SetUp() override { stand_ins.add_reg(); }
  // Adds an uninstall entry under kUninstallHkcu with the three values app detection reads.
  void registered(const std::string& name, const std::string& version, const std::string& location) {
    stand_ins.reg_key({std::string(test::kUninstallHkcu) + "\\" + name,
                       {{"DisplayName", "REG_SZ", name},
                        {"DisplayVersion", "REG_SZ", version},
                        {"InstallLocation", "REG_SZ", location}}});
  }
  test::StandIns stand_ins;
};

TEST_F(AppDetection, Locations) {
  registered("Ovlen Degrees", "2.3.0", "C:\\Apps\\Degrees");
  registered("No Folder", "1.0", "");
  registered("No Version", "", "C:\\Apps\\NV");
  struct Case {
    std::string app_name;
    std::optional<std::string> local;
    std::optional<Installed> expected;
  } cases[] = {
      {"Ovlen Degrees", "/home/u/local", Installed{"2.3.0", {{"App", "C:\\Apps\\Degrees", "2.3.0"}}}},
      // No registered folder: the per-user programs folder, even when missing.
      {"No Folder", "/home/u/local", Installed{"1.0", {{"App", "/home/u/local/No Folder", "1.0"}}}},
      {"No Folder", "", Installed{"1.0", {{"App", "No Folder", "1.0"}}}},
      {"No Folder", std::nullopt, Installed{"1.0", {{"App", "", "1.0"}}}},
      {"No Version", std::nullopt, Installed{"", {{"App", "C:\\Apps\\NV", ""}}}},
      {"Not Registered", "/home/u/local", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app_name);
    MapEnv env = stand_ins.env();
    // LOCALAPPDATA is set only when the case gives a value. With no registered folder, the path is
    // LOCALAPPDATA plus the app name; it is the bare name when the variable is empty and an empty
    // path when it is unset.
    if (c.local) env.set("LOCALAPPDATA", *c.local);
    EXPECT_EQ(detect_installed(app(c.app_name), env), c.expected);
  }
}

TEST_F(AppDetection, AtMostFourProcesses) {
  // An entry under kUninstallWow whose key name differs from its DisplayName, so it can only be
  // matched by its value.
  stand_ins.reg_key({std::string(test::kUninstallWow) + "\\X", {{"DisplayName", "REG_SZ", "Late"}}});
  ASSERT_TRUE(detect_installed(app("Late"), stand_ins.env()));
  // These counts cap the reg processes one lookup may start: four when an entry matches and three
  // when none does.
  EXPECT_EQ(stand_ins.calls("reg").size(), 4u);
  stand_ins.clear_calls();
  EXPECT_FALSE(detect_installed(app("Absent"), stand_ins.env()));
  EXPECT_EQ(stand_ins.calls("reg").size(), 3u);
}

TEST(SerializeInstalled, ExactText) {
  const Installed installed{"1.0", {{"VST3", "/c/VST3/Glue.vst3", "1.0"}, {"AAX", "/c/AAX/Glue.aaxplugin", ""}}};
  // The top-level keys are version then locations, each location shaped as serialize_location
  // writes it. An empty version is written as an empty string, not left out.
  EXPECT_EQ(dump_json(serialize_installed(installed)),
            R"({"version":"1.0","locations":[{"format":"VST3","path":"/c/VST3/Glue.vst3","version":"1.0"},)"
            R"({"format":"AAX","path":"/c/AAX/Glue.aaxplugin","version":""}]})");
}

}  // namespace
}  // namespace ovlen::detect
