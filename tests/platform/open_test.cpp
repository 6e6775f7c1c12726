// Opening a web address and showing a location in the file manager: what is
// started, with a stand-in xdg-open first on PATH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/open.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

// A stand-in that signals its start, so a test can wait for a detached start.
test::StandIn signalling(int exit_code = 0) {
  test::StandIn behaviour;
  behaviour.exit_code = exit_code;
  behaviour.signals = true;
  return behaviour;
}

std::string error_of(const Status& status) { return status.ok() ? "ok" : status.error(); }

TEST(OpenUrl, OnlyAFailedStartIsAnError) {
  {
    // The handler starts and then fails: still success, the program does not wait.
    test::StandIns stand_ins;
    stand_ins.add("xdg-open", signalling(4));
    EXPECT_EQ(error_of(open_url("https://example.invalid/a b?c=\"d\"", stand_ins.env())), "ok");
    stand_ins.wait_arrivals(1);
    const auto calls = stand_ins.calls("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"https://example.invalid/a b?c=\"d\""});
  }
  test::TempDir dir;
  EXPECT_EQ(error_of(open_url("https://example.invalid/", MapEnv{{"PATH", dir.mkdir("empty-bin")}})), "browser");
}

TEST(Reveal, OpensTheFolderThatHoldsThePath) {
  struct Case {
    std::string path;
    std::string folder;
  };
  const std::vector<Case> cases{
      {"/home/u/VST3/Glue Comp.vst3", "/home/u/VST3"},
      {"/home/u/VST3/Glue Comp.vst3/", "/home/u/VST3"},
      {"/home/u/VST3/Glue Comp.vst3//", "/home/u/VST3"},
      {"/Glue.vst3", "/"},
      {"/", "/"},
      {"Glue.vst3", "."},
      {"", "."},
      {"-rf/Glue.vst3", "./-rf"},
      {"Programs/App/", "./Programs"},
      {"/opt/\"quoted\" name/x", "/opt/\"quoted\" name"},
  };
  for (const Case& c : cases) EXPECT_EQ(reveal_folder(c.path), c.folder) << c.path;
}

TEST(Reveal, StartsTheFileManagerWithoutWaiting) {
  test::StandIns stand_ins;
  stand_ins.add("xdg-open", signalling(1));
  // The path need not exist; a path with blanks stays one argument.
  ASSERT_TRUE(reveal_in_explorer("/no such/Common Files/VST3/Glue Comp.vst3", stand_ins.env()).ok());
  stand_ins.wait_arrivals(1);
  const auto calls = stand_ins.calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"/no such/Common Files/VST3"});
}

TEST(Reveal, FailsWhenTheFileManagerCannotStart) {
  test::TempDir dir;
  const MapEnv env{{"PATH", dir.mkdir("bin")}};
  const Status status = reveal_in_explorer("/tmp/x", env);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "open_failed");
}

}  // namespace
}  // namespace ovlen
