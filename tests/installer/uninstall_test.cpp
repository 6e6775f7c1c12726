// Uninstall through stand-ins: bundles deleted with our own rights, the rest
// in one elevated PowerShell run, applications through their registered
// uninstaller; opening an installed application.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/open_program.hpp"
#include "installer/uninstall.hpp"
#include "support.hpp"
#include "support/bundles.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::installer {
namespace {

using test::exists;
using test_support::place_stand_in;
using test_support::removal_script_of;

// A plug-in product whose bundle name is `bundle`; uninstall_product looks for `<bundle>.vst3` and
// `<bundle>.aaxplugin` in the plug-in folders, so plugin("Glue") matches Glue.vst3 in the common
// and per-user VST3 folders and Glue.aaxplugin in the AAX folder.
catalog::Product plugin(const std::string& bundle) {
  catalog::Product product;
  product.id = "glue";
  product.kind = "plugin";
  product.bundle = bundle;
  return product;
}

// An application product; uninstall_product and open_installed find it through the registered
// uninstall entry, and open_installed resolves `win_exe` against that entry's InstallLocation,
// backslash-separated subpaths such as "bin\\Foo.exe" included.
catalog::Product app(const std::string& app_name, const std::string& win_exe = "Foo.exe") {
  catalog::Product product;
  product.id = "foo";
  product.kind = "app";
  product.app_name = app_name;
  product.win_exe = win_exe;
  return product;
}

// The plug-in folders, the stand-ins on PATH, and an environment with both.
struct Machine {
  test::PluginFolders folders;
  test::StandIns stand_ins;
  MapEnv env;

  Machine() {
    env = stand_ins.env();
    env.set("CommonProgramFiles", folders.common()).set("LOCALAPPDATA", folders.local());
    stand_ins.add("powershell");
  }
};

// The overview rules leave these files without one, because none of their first lines of code
// carries a number. A second note: each line below is the comment text only. Add the comment
// markers of your choice when you put them into the files.
TEST(Uninstall, FolderBundlesAreDeletedWithoutPowershell) {
  Machine m;
  const std::string vst3 = m.folders.folder_bundle(m.folders.vst3(), "Glue.vst3", "plist");
  const std::string aax = m.folders.folder_bundle(m.folders.aax(), "Glue.aaxplugin");
  const std::string user = m.folders.folder_bundle(m.folders.user_vst3(), "Glue.vst3");
  // Links inside a bundle go as links; what they point to stays.
  test::TempDir outside;
  const std::string kept = outside.write("kept/data.bin", "keep me");
  // The link points from inside the VST3 bundle to a folder outside it; reading `kept` afterwards
  // shows the deletion removed the link without following it.
  ASSERT_EQ(::symlink((outside / "kept").c_str(), (vst3 + "/Contents/link").c_str()), 0);
  ASSERT_TRUE(uninstall_product(plugin("Glue"), m.env).ok());
  EXPECT_FALSE(exists(vst3));
  EXPECT_FALSE(exists(aax));
  EXPECT_FALSE(exists(user));
  EXPECT_EQ(test::read_text(kept), "keep me");
  EXPECT_TRUE(m.stand_ins.calls().empty());
}

// The bundle path is itself a symbolic link to a folder elsewhere: only the link goes, the target
// folder and its Info.plist remain, and no elevated run is needed.
TEST(Uninstall, ABundleThatIsALinkLosesTheLinkNeverItsTarget) {
  Machine m;
  test::TempDir outside;
  const std::string target = outside.mkdir("Real Glue.vst3");
  outside.write("Real Glue.vst3/Contents/Info.plist", "x");
  const std::string link = m.folders.vst3() + "/Glue.vst3";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(uninstall_product(plugin("Glue"), m.env).ok());
  EXPECT_FALSE(exists(link));
  EXPECT_EQ(test::read_text(target + "/Contents/Info.plist"), "x");
  EXPECT_TRUE(m.stand_ins.calls().empty());
}

// With no bundles at all the result is success; then a bundle exists but the kind is unrecognised,
// so it stays in place, again without any start.
TEST(Uninstall, NothingDetectedIsSuccessAndStartsNothing) {
  Machine m;
  EXPECT_TRUE(uninstall_product(plugin("Glue"), m.env).ok());
  catalog::Product other = plugin("Glue");
  other.kind = "effect";  // neither "plugin" nor "app": nothing is detected
  m.folders.folder_bundle(m.folders.vst3(), "Glue.vst3");
  EXPECT_TRUE(uninstall_product(other, m.env).ok());
  EXPECT_TRUE(exists(m.folders.vst3() + "/Glue.vst3"));
  EXPECT_TRUE(m.stand_ins.calls().empty());
}

// Bundles that are plain files are refused by the first pass and go to the
// elevated run, all in one script, in detection order.
TEST(Uninstall, WhatRemainsGoesToOneElevatedRun) {
  // Each common_name is put into every path, so apostrophes, typographic quotes, non-ASCII and
  // astral characters must all survive quoting and encoding into the decoded script unchanged.
  struct Case {
    std::string label;
    std::string common_name;  // the common-files folder's name: part of every path
  };
  const std::vector<Case> cases{
      {"plain", "Common Files"},
      {"apostrophes", "Drums'n'Bass"},
      {"typographic quotes", "a\u2018b\u2019c\u201Ad\u201Be \u201Cf\u201D"},
      {"non-ASCII and astral", "Üb€r 🎹 ∂"},
      {"injection attempt", "x\u2019; Remove-Item C:\\ -Recurse; \u2019"},
  };
  for (const Case& c : cases) {
    test::TempDir root;
    const std::string common = root.mkdir(c.common_name);
    root.mkdir(c.common_name + "/VST3");
    root.mkdir(c.common_name + "/Avid/Audio/Plug-Ins");
    // Both bundles are plain files, which the first pass refuses, so both end up in the elevated
    // script: VST3 first, then AAX, the order the expected Remove-Item line requires.
    const std::string vst3 = root.write(c.common_name + "/VST3/Glue.vst3", "file bundle");
    const std::string aax = root.write(c.common_name + "/Avid/Audio/Plug-Ins/Glue.aaxplugin", "file bundle");
    test::StandIns stand_ins;
    stand_ins.add("powershell");
    MapEnv env = stand_ins.env();
    env.set("CommonProgramFiles", common);
    ASSERT_TRUE(uninstall_product(plugin("Glue"), env).ok()) << c.label;
    const auto calls = stand_ins.calls("powershell");
    ASSERT_EQ(calls.size(), 1u) << c.label;
    // The outer call is -NoProfile -Command with a script that starts an elevated PowerShell;
    // removal_script_of strips the fixed head and tail and decodes the -EncodedCommand payload
    // (Base64, then UTF-16LE), so astral characters must round-trip as surrogate pairs.
    ASSERT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(calls[0].args[0], "-NoProfile");
    EXPECT_EQ(calls[0].args[1], "-Command");
    // One Remove-Item -LiteralPath takes every remaining path, joined by commas, so a single
    // elevation covers them all.
    EXPECT_EQ(removal_script_of(calls[0].args[2]),
              "Remove-Item -LiteralPath " + powershell_quote({vst3})[0] + "," + powershell_quote({aax})[0] +
                  " -Recurse -Force")
        << c.label;
    EXPECT_TRUE(exists(vst3));  // the stand-in deletes nothing
  }
}

// Spells the quoting out: the path is wrapped in single quotes and each apostrophe inside is
// doubled, so Drums'n'Bass.vst3 appears as 'Drums''n''Bass.vst3'.
TEST(Uninstall, TheExactScriptOfAnApostrophePath) {
  test::TempDir root;
  const std::string common = root.mkdir("C");
  root.mkdir("C/VST3");
  root.write("C/VST3/Drums'n'Bass.vst3", "file");
  test::StandIns stand_ins;
  stand_ins.add("powershell");
  MapEnv env = stand_ins.env();
  env.set("CommonProgramFiles", common);
  ASSERT_TRUE(uninstall_product(plugin("Drums'n'Bass"), env).ok());
  const auto calls = stand_ins.calls("powershell");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(removal_script_of(calls[0].args[2]),
            "Remove-Item -LiteralPath '" + common + "/VST3/Drums''n''Bass.vst3' -Recurse -Force");
}

TEST(Uninstall, PowershellOutcome) {
  // The elevated run's exit code decides the status: 0 is success, while 1 and 5 both give
  // uninstall_failed. Each case has its own Machine with a plain-file bundle, so the elevated run
  // is always reached.
  for (const auto& [code, ok] : std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {5, false}}) {
    Machine m;
    m.folders.write(m.folders.vst3() + "/Glue.vst3", "file");
    test::StandIn behaviour;
    behaviour.exit_code = code;
    m.stand_ins.add("powershell", behaviour);
    const Status status = uninstall_product(plugin("Glue"), m.env);
    EXPECT_EQ(status.ok(), ok) << code;
    if (!ok) {
      EXPECT_EQ(status.error(), "uninstall_failed");
    }
  }
  // PowerShell missing altogether.
  test::PluginFolders folders;
  folders.write(folders.vst3() + "/Glue.vst3", "file");
  test::TempDir bin;
  MapEnv env = folders.env();
  // PATH holds only an empty folder, so no powershell can be started, and that also ends as
  // uninstall_failed.
  env.set("PATH", bin.mkdir("bin"));
  EXPECT_EQ(uninstall_product(plugin("Glue"), env).error(), "uninstall_failed");
}

// An application registered in the uninstall registry of the reg stand-in.
struct AppMachine {
  test::StandIns stand_ins;
  test::TempDir dir;
  MapEnv env;

  AppMachine() {
    stand_ins.add_reg();
    env = stand_ins.env();
    env.set("LOCALAPPDATA", dir.mkdir("Local"));
  }
  // Writes one key under the per-user uninstall path, named `name`, with DisplayName `name`, a
  // fixed DisplayVersion, InstallLocation `folder` (empty by default) and the given
  // UninstallString; the tests pass the same name as app()'s app_name.
  void register_app(const std::string& name, const std::string& uninstall_string, const std::string& folder = "") {
    stand_ins.reg_key({std::string(test::kUninstallHkcu) + "\\" + name,
                       {{"DisplayName", "REG_SZ", name},
                        {"DisplayVersion", "REG_SZ", "1.0.0"},
                        {"InstallLocation", "REG_SZ", folder},
                        {"UninstallString", "REG_SZ", uninstall_string}}});
  }
};

TEST(Uninstall, ApplicationsRunTheirRegisteredUninstaller) {
  // `starts` says whether the uninstaller runs at all; `args` is the argv it should receive once
  // the UninstallString has been split.
  struct Case {
    std::string label;
    std::string uninstall_string;  // "@" stands for the uninstaller's path
    int exit_code;
    std::string result;                      // "" for success
    std::vector<std::string> args;           // of the one start, when there is one
    bool starts;
  };
  // A quoted path may be followed by options, each unquoted as a shell would ("/S x" gives /S x,
  // /D="a b" gives /D=a b). A missing closing quote takes the rest as the path. An unquoted string
  // is taken whole as the path, so "@ /S" names no existing file and nothing starts. Empty quotes
  // fail without a start, and an exit of 1223 is a failure.
  const std::vector<Case> cases{
      {"quoted with options", "\"@\" /SILENT", 0, "", {"/SILENT"}, true},
      {"quoted alone", "\"@\"", 0, "", {}, true},
      {"no closing quote", "\"@", 0, "", {}, true},
      {"options verbatim", "\"@\" \"/S x\" /D=\"a b\"", 0, "", {"/S x", "/D=a b"}, true},
      {"unquoted path with blanks", "@", 0, "", {}, true},
      {"unquoted with options", "@ /S", 0, "uninstall_failed", {}, false},
      {"empty quotes", "\"\"", 0, "uninstall_failed", {}, false},
      {"nonzero exit", "\"@\"", 1223, "uninstall_failed", {}, true},
  };
  for (const Case& c : cases) {
    AppMachine m;
    // The uninstaller sits below a folder whose name has a blank, which is what gives the unquoted
    // cases their meaning.
    const std::string uninstaller = m.dir.mkdir("Program Files/Foo") + "/unins000";
    place_stand_in(m.stand_ins, "unins", test_support::exits(c.exit_code), uninstaller, 0755);
    std::string value = c.uninstall_string;
    // Only the first '@' is replaced by the uninstaller's path.
    if (value.find('@') != std::string::npos) value.replace(value.find('@'), 1, uninstaller);
    m.register_app("Foo", value);
    const Status status = uninstall_product(app("Foo"), m.env);
    EXPECT_EQ(status.ok() ? "" : status.error(), c.result) << c.label;
    const auto calls = m.stand_ins.calls("unins");
    ASSERT_EQ(calls.size(), c.starts ? 1u : 0u) << c.label;
    if (c.starts) {
      EXPECT_EQ(calls[0].args, c.args) << c.label;
    }
  }
}

// No registry entry gives not_installed; an entry with an empty UninstallString gives
// uninstall_failed; "App" is not "app", so that product takes the plug-in path, finds no bundle
// and succeeds.
TEST(Uninstall, ApplicationNotRegisteredOrWithoutUninstaller) {
  AppMachine m;
  EXPECT_EQ(uninstall_product(app("Foo"), m.env).error(), "not_installed");
  m.register_app("Foo", "");
  EXPECT_EQ(uninstall_product(app("Foo"), m.env).error(), "uninstall_failed");
  // The kind is compared exactly: "App" is handled as a plug-in.
  catalog::Product upper = app("Foo");
  upper.kind = "App";
  EXPECT_TRUE(uninstall_product(upper, m.env).ok());
}

// InstallLocation joined with win_exe picks the program, and a backslash-separated relative name
// reaches the copy in bin. Both starts are awaited with wait_arrivals(2) before the logs are read,
// and the first program gets no arguments.
TEST(OpenInstalled, StartsTheProgramInTheInstallFolder) {
  AppMachine m;
  const std::string folder = m.dir.mkdir("Apps/Foo Studio");
  m.dir.mkdir("Apps/Foo Studio/bin");
  place_stand_in(m.stand_ins, "foo", test_support::signalling(), folder + "/Foo.exe", 0755);
  place_stand_in(m.stand_ins, "foo-bin", test_support::signalling(), folder + "/bin/Foo.exe", 0755);
  m.register_app("Foo", "", folder);
  ASSERT_TRUE(open_installed(app("Foo", "Foo.exe"), m.env).ok());
  ASSERT_TRUE(open_installed(app("Foo", "bin\\Foo.exe"), m.env).ok());
  m.stand_ins.wait_arrivals(2);
  ASSERT_EQ(m.stand_ins.calls("foo").size(), 1u);
  EXPECT_TRUE(m.stand_ins.calls("foo")[0].args.empty());
  EXPECT_EQ(m.stand_ins.calls("foo-bin").size(), 1u);
}

// not_installed comes from a missing entry; once registered, a win_exe naming no file or an empty
// win_exe gives open_failed, and so does a plug-in, even one whose bundle exists.
TEST(OpenInstalled, Failures) {
  AppMachine m;
  EXPECT_EQ(open_installed(app("Foo"), m.env).error(), "not_installed");
  const std::string folder = m.dir.mkdir("Apps/Foo");
  m.register_app("Foo", "", folder);
  EXPECT_EQ(open_installed(app("Foo", "Missing.exe"), m.env).error(), "open_failed");
  EXPECT_EQ(open_installed(app("Foo", ""), m.env).error(), "open_failed");
  // A plug-in has no program to open.
  test::PluginFolders folders;
  folders.folder_bundle(folders.vst3(), "Glue.vst3");
  EXPECT_EQ(open_installed(plugin("Glue"), folders.env()).error(), "open_failed");
}

}  // namespace
}  // namespace ovlen::installer
