/*
 * Tests finding programs on PATH and the three ways of starting one. run_capture returns the exit
 * code and all output, run_and_wait returns only the code, and launch_detached returns at once
 * while its children are counted and reaped later. A request gives the program, its arguments, a
 * working folder (empty means the caller's) and a flags value. Programs registered with StandIns
 * record each call's arguments and folder and can be held until released, which lets tests overlap
 * runs. Start failures come back as OS error text with its number, and a time limit ends a run as
 * "timed out".
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

using namespace std::chrono_literals;
using test::StandIn;
using test::StandIns;
using test::TempDir;

std::string write_script(const TempDir& dir, const std::string& relative, const std::string& body,
                         mode_t mode = 0755) {
  // The mode is applied after writing, so a test can make a file that exists but is not
  // executable.
  const std::string path = dir.write(relative, body);
  ::chmod(path.c_str(), mode);
  return path;
}

// The folder a child reports is compared in canonical form, with symbolic links resolved.
std::string physical(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST(FindProgram, SearchesPathInOrder) {
  TempDir dir;
  const std::string first = dir.mkdir("first");
  const std::string second = dir.mkdir("second");
  write_script(dir, "first/tool", "#!/bin/sh\n", 0644);  // not executable: passed over
  dir.mkdir("first/dirtool");                            // a folder: passed over
  write_script(dir, "second/tool", "#!/bin/sh\n");
  write_script(dir, "second/dirtool", "#!/bin/sh\n");
  write_script(dir, "cwdtool", "#!/bin/sh\n");

  // Entries are tried left to right, and one that is not executable or is a folder is passed over.
  // A trailing slash on an entry is not doubled. An empty program, an empty PATH or a name holding
  // a NUL byte finds nothing.
  struct Case {
    std::string program;
    std::optional<std::string> path;
    std::string expected;  // empty: "program not found"
  } cases[] = {
      {"tool", first + ":" + second, second + "/tool"},
      {"tool", first + "/:" + second + "/", second + "/tool"},
      {"dirtool", first + ":" + second, second + "/dirtool"},
      {"missing", first + ":" + second, ""},
      {"", first + ":" + second, ""},
      {"tool", "", ""},
      // An empty entry does not stand for the current folder.
      {"cwdtool", ":" + first, ""},
      // A name with "/" is used as it is, found or not.
      {"./x/y", first, "./x/y"},
      {"/no/such/program", first, "/no/such/program"},
      {std::string("to\0ol", 5), first + ":" + second, ""},
  };
  for (const Case& c : cases) {
    MapEnv env;
    if (c.path) env.set("PATH", *c.path);
    const Result<std::string> found = find_program(c.program, env);
    SCOPED_TRACE(c.program + " in " + c.path.value_or("<unset>"));
    if (c.expected.empty()) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), "program not found");
    } else {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(*found, c.expected);
    }
  }
}

TEST(FindProgram, UnsetPathUsesTheSystemFolders) {
  // With PATH unset a default list of system folders is searched.
  const Result<std::string> found = find_program("sh", MapEnv{});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->ends_with("/sh"));
}

TEST(RunCapture, PassesArgumentsAndFolderExactly) {
  StandIns stand_ins;
  stand_ins.add("tool");
  TempDir work;
  // An empty argument, blanks, quotes, backslashes, a newline, invalid UTF-8 and a leading dash
  // must each arrive unchanged as one argument, so nothing is quoted or split on the way.
  const std::vector<std::string> args = {"", "two words", "quo\"te", "back\\slash\\", "line\nbreak", "\xff\xfe", "-x"};
  LaunchRequest request{"tool", args, work.path(), kCreateNoWindow};
  const Result<ProcessOutput> out = run_capture(request, std::nullopt, stand_ins.env());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, 0);
  const auto calls = stand_ins.calls("tool");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, args);
  EXPECT_EQ(calls[0].working_dir, physical(work.path()));
}

TEST(RunCapture, InheritsTheCallersFolderByDefault) {
  StandIns stand_ins;
  stand_ins.add("tool");
  ASSERT_TRUE(run_and_wait({"tool", {}, "", 0}, std::nullopt, stand_ins.env()));
  EXPECT_EQ(stand_ins.calls("tool").at(0).working_dir, physical(std::filesystem::current_path().string()));
}

TEST(RunCapture, ReturnsOutputAndExitCode) {
  // A digit every 4096 bytes makes lost or reordered chunks visible; for i = 4096 the digit is '0'
  // + 6. The size makes the child block on a full pipe unless its output is read while it runs.
  std::string big(1 << 20, 'a');  // larger than a pipe's buffer
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('0' + i % 10);
  struct Case {
    std::string output;
    int exit_code;
  } cases[] = {
      {"", 0},
      {"line one\r\nline two\r\n", 0},
      {std::string("nul\0inside\xff", 11), 1},
      {"failed\n", 255},
      {big, 3},
  };
  StandIns stand_ins;
  for (const Case& c : cases) {
    // Each round registers tool again with this case's exit code and output. The NUL and 0xFF
    // bytes must come back byte for byte.
    stand_ins.add("tool", StandIn{c.exit_code, c.output, false});
    const Result<ProcessOutput> out = run_capture({"tool", {}, "", 0}, std::nullopt, stand_ins.env());
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, c.exit_code);
    EXPECT_EQ(out->output, c.output);
    const Result<int> code = run_and_wait({"tool", {}, "", 0}, std::nullopt, stand_ins.env());
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.exit_code);
  }
}

TEST(RunCapture, SignalGivesExitCode128PlusSignal) {
  TempDir dir;
  const std::string script = write_script(dir, "die", "#!/bin/sh\nkill -TERM $$\n");
  // A child killed by a signal gives 128 plus the signal number instead of an error, so TERM gives
  // 143 and KILL gives 137.
  const Result<ProcessOutput> out = run_capture({script, {}, "", 0}, std::nullopt, MapEnv{});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, 128 + SIGTERM);
  const std::string killed = write_script(dir, "kill9", "#!/bin/sh\nkill -KILL $$\n");
  const Result<int> code = run_and_wait({killed, {}, "", 0}, std::nullopt, MapEnv{});
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 128 + SIGKILL);
}

// Each test runs in a process of its own, so the variables set here reach no
// other test.
TEST(RunCapture, WithheldVariablesDoNotReachTheChild) {
  ASSERT_EQ(::setenv("OVLEN_OWN_SETTING", "1", 1), 0);
  ASSERT_EQ(::setenv("OVLEN_OWN_SETTING_LONGER", "2", 1), 0);
  ASSERT_EQ(::setenv("OVLEN_SHARED_SETTING", "3", 1), 0);
  // Only the exact name is withheld, and a variable that merely starts with it still reaches the
  // child. The variables come from the process's own environment, since the MapEnv passed is
  // empty.
  withhold_from_children("OVLEN_OWN_SETTING");
  TempDir dir;
  const std::string script = write_script(dir, "show", "#!/bin/sh\nenv | grep '^OVLEN_' | sort\n");
  const Result<ProcessOutput> out = run_capture({script, {}, "", 0}, std::nullopt, MapEnv{});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->output, "OVLEN_OWN_SETTING_LONGER=2\nOVLEN_SHARED_SETTING=3\n");
}

TEST(RunCapture, StartErrors) {
  TempDir dir;
  const std::string plain = write_script(dir, "plain", "#!/bin/sh\n", 0644);
  const std::string no_shebang = write_script(dir, "noshebang", "echo hi\n");
  const std::string ok = write_script(dir, "ok", "#!/bin/sh\n");
  struct Case {
    LaunchRequest request;
    std::string error;
  } cases[] = {
      {{"no-such-program-anywhere", {}, "", 0}, "program not found"},
      {{dir / "missing", {}, "", 0}, "No such file or directory (os error 2)"},
      {{plain, {}, "", 0}, "Permission denied (os error 13)"},
      {{no_shebang, {}, "", 0}, "Exec format error (os error 8)"},
      {{dir.path(), {}, "", 0}, "Permission denied (os error 13)"},
      {{ok, {}, dir / "no-such-folder", 0}, "No such file or directory (os error 2)"},
      {{ok, {std::string("a\0b", 3)}, "", 0}, "Invalid argument (os error 22)"},
  };
  // PATH holds only dir, so the bare name is not found. All three start functions must fail with
  // the same text for a missing file, a non-executable file or folder, a script without a #! line,
  // a missing working folder, and an argument holding a NUL byte.
  MapEnv env{{"PATH", dir.path()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.program);
    const Result<ProcessOutput> out = run_capture(c.request, std::nullopt, env);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
    const Result<int> code = run_and_wait(c.request, std::nullopt, env);
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), c.error);
    const Status detached = launch_detached(c.request, env);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error(), c.error);
  }
}

TEST(RunCapture, TimeLimitKillsAndReaps) {
  StandIns stand_ins;
  stand_ins.add("hang", StandIn{0, "partial", true});
  // The program is held and never released, so both calls reach the 200 ms limit and return the
  // error instead of any partial output.
  const Result<ProcessOutput> out = run_capture({"hang", {}, "", 0}, 200ms, stand_ins.env());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "timed out");
  const Result<int> code = run_and_wait({"hang", {}, "", 0}, 200ms, stand_ins.env());
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "timed out");
  // No child is left over: waiting for any child finds none.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunCapture, TimeLimitIsNotHeldUpByAGrandchildHoldingTheOutput) {
  TempDir dir;
  // The background sleep keeps standard output open after the script ends.
  const std::string script = write_script(dir, "spawner", "#!/bin/sh\nsleep 60 &\necho started\n");
  // The script ends at once, so the limit must also cover waiting for the end of output, which the
  // sleep would hold back for 60 seconds.
  const Result<ProcessOutput> out = run_capture({script, {}, "", 0}, 300ms, MapEnv{});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "timed out");
}

TEST(RunCapture, FinishedWithinTheLimit) {
  StandIns stand_ins;
  stand_ins.add("tool", StandIn{7, "done\r\n", false});
  const Result<ProcessOutput> out = run_capture({"tool", {}, "", 0}, 30s, stand_ins.env());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, 7);
  EXPECT_EQ(out->output, "done\r\n");
  const Result<int> code = run_and_wait({"tool", {}, "", 0}, 30s, stand_ins.env());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
}

TEST(LaunchDetached, ChildIsReapedAndInheritsNoDescriptors) {
  StandIns stand_ins;
  stand_ins.add("app", StandIn{0, "", true});
  // A descriptor opened without O_CLOEXEC must still not reach the child.
  int fds[2];
  // After the parent closes its write end, read returns 0 only if no other process, such as the
  // detached child, still holds that end.
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(launch_detached({"app", {"--open"}, "", 0}, stand_ins.env()));
  stand_ins.wait_arrivals(1);
  EXPECT_EQ(detached_children_running(), 1u);
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0) << "the child holds the write end";
  ::close(fds[0]);

  stand_ins.release("app");
  // This returns true once every detached child has been reaped within the limit, and waitpid then
  // finds no child left.
  EXPECT_TRUE(wait_for_detached_children(30s));
  EXPECT_EQ(detached_children_running(), 0u);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(stand_ins.calls("app").at(0).args, std::vector<std::string>{"--open"});
}

TEST(ProcessConcurrency, ParallelRunsKeepTheirOwnOutput) {
  StandIns stand_ins;
  constexpr int kRuns = 8;
  for (int i = 0; i < kRuns; ++i) stand_ins.add("tool" + std::to_string(i), StandIn{i, "out " + std::to_string(i), true});
  const MapEnv env = stand_ins.env();
  std::vector<std::future<Result<ProcessOutput>>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::async(std::launch::async, [&env, i] {
      return run_capture({"tool" + std::to_string(i), {std::to_string(i)}, "", kCreateNoWindow}, 60s, env);
    }));
  }
  // Waiting for all eight arrivals before releasing any makes the runs overlap, and the detached
  // start happens while they are held. The env captured by reference outlives the futures, because
  // each get is called in this scope.
  stand_ins.wait_arrivals(kRuns);
  ASSERT_TRUE(launch_detached({"tool0", {}, "", 0}, env));
  for (int i = 0; i < kRuns; ++i) stand_ins.release("tool" + std::to_string(i));
  for (int i = 0; i < kRuns; ++i) {
    Result<ProcessOutput> out = runs[i].get();
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, i);
    EXPECT_EQ(out->output, "out " + std::to_string(i));
  }
  EXPECT_TRUE(wait_for_detached_children(30s));
  EXPECT_EQ(stand_ins.calls().size(), static_cast<std::size_t>(kRuns + 1));
}

}  // namespace
}  // namespace ovlen
