// Running installers through stand-ins: what is started, with which
// arguments, and what each outcome becomes; what happens after a job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/run_installer.hpp"
#include "support.hpp"
#include "support/invocations.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::installer {
namespace {

using test::exists;
using test_support::installer_app;

using test_support::place_stand_in;

// A package whose extension is .msi in any case is handed to msiexec with /i <path> /passive, and
// the product's silent arguments are not passed.
TEST(RunInstaller, PackagesGoToMsiexecWhateverTheirCase) {
  test::StandIns stand_ins;
  stand_ins.add("msiexec");
  test::TempDir dir;
  catalog::Product product;
  product.win_silent_args = {"/S"};
  // Each const char* from the list is copied into a std::string, so "/" joins a string to a
  // string.
  for (const std::string name : {"Setup.MSI", "Setup.Msi", "Setup.msi"}) {
    // Nothing checks that the package exists: msiexec decides.
    const std::string path = dir / ("User Name/Downloads/" + name);
    ASSERT_TRUE(run_installer(path, product, stand_ins.env()).ok()) << name;
    const auto calls = stand_ins.calls("msiexec");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/i", path, "/passive"}));
    // Calls are cleared each round, so the size check of 1 counts only this package.
    stand_ins.clear_calls();
  }
}

// Any other file is started itself with exactly the product's silent arguments, an empty list
// included. msiexec is never called for these files.
TEST(RunInstaller, SetupProgramsRunThemselvesWithTheSilentArguments) {
  test::StandIns stand_ins;
  test::TempDir dir;
  dir.mkdir("User Name");
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {"Setup.exe", {"/S"}},
      {"Setup.exe", {}},
      {"Setup.msi.exe", {"/VERYSILENT", "/DIR=C:\\Program Files\\Glue"}},
      {"Setup", {"/S"}},
      {".msi", {"/S"}},
  };
  for (const Case& c : cases) {
    const std::string path = dir / ("User Name/" + c.name);
    // Downloaded files carry no run bit; the start gives it.
    place_stand_in(stand_ins, "setup", {}, path, 0644);
    catalog::Product product;
    product.win_silent_args = c.args;
    ASSERT_TRUE(run_installer(path, product, stand_ins.env()).ok()) << c.name;
    const auto calls = stand_ins.calls("setup");
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].args, c.args) << c.name;
    EXPECT_TRUE(stand_ins.calls("msiexec").empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    stand_ins.clear_calls();
  }
}

// Results come from this platform's 8-bit exit status. exit 3010 arrives as 3010 - 11 * 256 = 194,
// and kill -9 as 128 + 9 = 137. When the file is missing or cannot be executed, the error text
// carries the OS message and its error number.
TEST(RunInstaller, Outcomes) {
  test::StandIns stand_ins;
  test::TempDir dir;
  struct Case {
    std::string label;
    std::string script;  // empty: no file at all
    std::string result;  // "" for success
  };
  const std::vector<Case> cases{
      {"exit 0", "#!/bin/sh\nexit 0\n", ""},
      {"exit 2", "#!/bin/sh\nexit 2\n", "install_failed:exit 2"},
      {"3010 is no success", "#!/bin/sh\nexit 3010\n", "install_failed:exit 194"},  // 8-bit exit status here
      {"killed by a signal", "#!/bin/sh\nkill -9 $$\n", "install_failed:exit 137"},
      {"missing", "", "install_failed:No such file or directory (os error 2)"},
      {"not a program", "<!doctype html><html>not found</html>", "install_failed:Exec format error (os error 8)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "Setup.exe";
    ::unlink(path.c_str());
    if (!c.script.empty()) dir.write("Setup.exe", c.script);
    const Status status = run_installer(path, catalog::Product{}, stand_ins.env());
    EXPECT_EQ(status.ok() ? "" : status.error(), c.result) << c.label;
  }
}

// The exit code of msiexec maps as an installer's does: 0 is success, and 1 or 255 becomes
// install_failed with that number.
TEST(RunInstaller, ExitCodesOfMsiexec) {
  test::StandIns stand_ins;
  const std::vector<std::pair<int, std::string>> cases{
      {0, ""}, {1, "install_failed:exit 1"}, {255, "install_failed:exit 255"},
  };
  for (const auto& [code, result] : cases) {
    test::StandIn behaviour;
    behaviour.exit_code = code;
    stand_ins.add("msiexec", behaviour);
    const Status status = run_installer("/d/x.msi", catalog::Product{}, stand_ins.env());
    EXPECT_EQ(status.ok() ? "" : status.error(), result) << code;
  }
}

TEST(RunInstaller, StartFailures) {
  test::TempDir dir;
  const MapEnv no_tools{{"PATH", dir.mkdir("empty-bin")}};
  const Status no_msiexec = run_installer("/d/x.msi", catalog::Product{}, no_tools);
  EXPECT_EQ(no_msiexec.error(), "install_failed:program not found");

  test::StandIns stand_ins;
  stand_ins.add("msiexec");
  // The explicit length keeps the embedded NUL, and so does the length of 4 for "/S\0x" below.
  const std::string with_nul("/d/x\0y.msi", 10);
  EXPECT_EQ(run_installer(with_nul, catalog::Product{}, stand_ins.env()).error(),
            "install_failed:nul byte found in provided data");
  catalog::Product product;
  product.win_silent_args = {std::string("/S\0x", 4)};
  const std::string setup = dir.write("Setup.exe", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(run_installer(setup, product, stand_ins.env()).error(), "install_failed:nul byte found in provided data");
  EXPECT_TRUE(stand_ins.calls().empty());
}

TEST(RunInstaller, UserCancelIsCancelledOnlyFor1223) {
  // 1223 cannot be an exit status here; the mapping is checked on the code.
  EXPECT_EQ(installer_exit_error(1223).value_or(""), "cancelled");
  EXPECT_EQ(installer_exit_error(1602).value_or(""), "install_failed:exit 1602");
}

// finish_install sends exactly one event: "done" with 1.0 on success, or "error" with 0.0 and the
// error text. On success it deletes the file unless keep is set. On failure it keeps the file and
// appends {id, error} to failures.
TEST(RunInstaller, FinishInstall) {
  test::TempDir dir;
  struct Case {
    std::string label;
    Status result;
    bool keep;
    bool file_stays;
    std::string event;
    FailureList failures;
  };
  const std::vector<Case> cases{
      {"success", Status{}, false, false, R"({"id":"glue","phase":"done","progress":1.0,"error":""})", {}},
      {"success of the source itself", Status{}, true, true, R"({"id":"glue","phase":"done","progress":1.0,"error":""})",
       {}},
      {"cancelled", fail("cancelled"), false, true, R"({"id":"glue","phase":"error","progress":0.0,"error":"cancelled"})",
       {{"earlier", "network"}, {"glue", "cancelled"}}},
      {"job without result", fail("install_failed"), false, true,
       R"({"id":"glue","phase":"error","progress":0.0,"error":"install_failed"})",
       {{"earlier", "network"}, {"glue", "install_failed"}}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("Setup.exe", "x");
    test::FakeApp app;
    FailureList failures{{"earlier", "network"}};
    // Success cases start with an empty list and expect it empty, so a success adds nothing.
    // Failure cases start with one earlier entry and expect theirs appended after it.
    if (c.failures.empty()) failures.clear();
    finish_install(installer_app(app), "glue", c.result, path, failures, c.keep);
    EXPECT_EQ(exists(path), c.file_stays) << c.label;
    ASSERT_EQ(app.events.size(), 1u) << c.label;
    EXPECT_EQ(app.events[0].second, c.event) << c.label;
    EXPECT_EQ(failures, c.failures) << c.label;
  }
  // A success whose file cannot be deleted still reports "done".
  test::FakeApp app;
  FailureList failures;
  // The keep argument is left out here. Deleting a file that does not exist is not treated as an
  // error: the call still reports done and records no failure.
  finish_install(installer_app(app), "glue", Status{}, dir / "no-such-file.exe", failures);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].second, R"({"id":"glue","phase":"done","progress":1.0,"error":""})");
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace ovlen::installer
