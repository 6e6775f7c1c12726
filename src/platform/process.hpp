// Child processes: started with posix_spawn (never through a shell), found on
// PATH by our own search, with every inherited descriptor closed in the child.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen {

// Windows process creation flags, carried with a launch request. Linux has no
// console windows; the flags are kept so callers state what they mean.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

struct LaunchRequest {
  std::string program;            // a name searched on PATH, or a path with "/"
  std::vector<std::string> args;  // the arguments after the program
  std::string working_dir;        // empty: the caller's
  std::uint32_t creation_flags = 0;
};

struct ProcessOutput {
  int exit_code = 0;  // a child killed by a signal: 128 + signal
  std::string output;  // everything the child wrote to its standard output
};

// The full path of `program`: unchanged when it holds "/", else the first
// executable regular file of that name on the PATH of `env`.
// Fails with "program not found". May throw on an internal fault (allocation);
// the starting functions below catch at their border.
// Variables this process set for its own use only: programs started from
// here (by the functions below or by the caller's own spawn with
// child_environment()) do not inherit them. Call while no other thread may be
// starting a program.
void withhold_from_children(std::string name);

// This process's environment without the withheld variables ("NAME=value").
std::vector<std::string> child_environment();

Result<std::string> find_program(const std::string& program, const Env& env = system_env());

// Starts the program and waits for it; the result is its exit code.
// Start errors read "<message> (os error N)" or "program not found".
// With a time limit the child is killed when it runs longer: "timed out".
Result<int> run_and_wait(const LaunchRequest& request,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt,
                         const Env& env = system_env());

// Like run_and_wait, capturing standard output (read to the end, then waited for).
Result<ProcessOutput> run_capture(const LaunchRequest& request,
                                  std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                  const Env& env = system_env());

// Starts the program without waiting; the child is reaped when it ends.
Status launch_detached(const LaunchRequest& request, const Env& env = system_env());

// Detached children that have not ended (and been reaped) yet.
std::size_t detached_children_running();
// Waits until every detached child has ended and been reaped; false when the
// limit passed first.
bool wait_for_detached_children(std::chrono::milliseconds limit);

}  // namespace ovlen
