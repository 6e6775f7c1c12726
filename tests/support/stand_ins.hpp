// Stand-in programs for tests that start child processes.
//
// Each stand-in is a small script in a temporary "bin" folder that the test
// puts first on PATH through an injected environment (never setenv). The
// script execs one helper program that, per its configuration:
//   - appends a record of its arguments and working folder to a shared log,
//   - optionally waits at a gate (a FIFO) until the test releases it, after
//     signalling its arrival, so concurrency tests need no sleeps,
//   - prints prepared standard output and exits with a chosen code,
//   - or, for the `reg` stand-in, answers "query" like the Windows registry
//     console tool from a fixture of keys (CR LF lines, key lines at column 0,
//     value lines "    Name    REG_SZ    Data", an "End of search" summary).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::test {

struct Invocation {
  std::string program;            // the stand-in's name
  std::vector<std::string> args;  // the arguments after the program
  std::string working_dir;        // physical path of the child's working folder
};

struct StandIn {
  int exit_code = 0;
  std::string output;   // written to standard output, byte for byte
  bool blocks = false;  // waits at its gate until release(name)
  // Without `blocks`: signals its arrival (see wait_arrivals) and goes on, so
  // a test can wait for a start that the code under test does not wait for.
  bool signals = false;
};

struct RegValue {
  std::string name;
  std::string type = "REG_SZ";
  std::string data;
};

struct RegKey {
  std::string path;  // "HKCU\\Software\\..." or "HKEY_CURRENT_USER\\Software\\..."
  std::vector<RegValue> values;
};

inline constexpr const char* kUninstallHkcu = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kUninstallHklm = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kUninstallWow =
    "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class StandIns {
 public:
  StandIns();
  ~StandIns();
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  // The folder that holds the stand-ins.
  const std::string& bin() const { return bin_; }
  // The folder of the stand-ins followed by the process's own PATH.
  std::string path_value() const;
  // An environment whose only variable is that PATH; add what a test needs.
  MapEnv env() const;

  // Adds (or replaces) a stand-in program. Replacing is atomic, so it is safe
  // while other stand-ins run.
  void add(const std::string& name, const StandIn& behaviour = {});

  // Adds the `reg` stand-in, answering from the fixture built below.
  // With `blocks` it waits at the gate "reg" before answering.
  void add_reg(bool blocks = false);
  // A key with its values, listed in the order added.
  void reg_key(const RegKey& key);
  // Every search under `root` prints exactly `text` and exits with `exit_code`.
  void reg_raw_search(const std::string& root, std::string text, int exit_code = 0);
  // Listing `key` prints exactly `text` and exits with `exit_code`.
  void reg_raw_list(const std::string& key, std::string text, int exit_code = 0);
  // Every query of `key` (a search root or a listing) fails with `exit_code` and no output.
  void reg_fail(const std::string& key, int exit_code = 1);
  // Removes every key, raw answer and failure of the fixture.
  void reg_clear();

  // Every recorded start, in order; or those of one stand-in.
  std::vector<Invocation> calls() const;
  std::vector<Invocation> calls(std::string_view name) const;
  // Forgets what was recorded so far.
  void clear_calls();

  // Waits until `count` more blocking stand-ins have arrived at their gates
  // (counted across all of them since the last wait). Fails the test on timeout.
  void wait_arrivals(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Opens the gate of `name` for good: waiting and later starts go on.
  void release(const std::string& name);

 private:
  void write_config(const std::string& name, const StandIn& behaviour, bool reg);
  void write_reg_fixture();
  std::string gate_path(const std::string& name) const;

  TempDir dir_;
  std::string bin_;
  std::string log_;
  std::string arrive_;
  int arrive_fd_ = -1;

  mutable std::mutex mutex_;
  std::map<std::string, int> released_;  // gate name -> descriptor holding it open
  std::vector<std::string> gates_;       // every gate made so far
  std::string reg_fixture_text_;
};

// The helper program that the stand-in scripts exec.
const char* stand_in_program();

}  // namespace ovlen::test
