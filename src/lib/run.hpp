// Process start: the entry hands the main thread to `run`, which assembles the
// application on the shell and runs its event loop until the window closes.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace ovlen {

inline constexpr std::size_t kContextThreadStack = 0x800000;  // 8 MiB
inline constexpr const char* kContextThreadName = "ovlen-context";

// The fatal texts of start-up.
inline constexpr std::string_view kThreadStartFailure = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailure = "error while running Ovlen Hub";
inline constexpr std::string_view kContextFailureLine =
    "the generated application context failed during its creation";

// Names the calling thread "main" and runs `run`; the process ends inside.
[[noreturn]] void program_entry(int argc, char** argv);

// Observers for measurements of the start-up (the program itself sets none).
struct RunObservers {
  // Called on the main thread with each command name, before it is dispatched.
  std::function<void(std::string_view command)> on_command;
};

// Assembles and runs the application; never returns. Exit code 0 when the
// window closes (or a second start handed over), 101 on a fatal start-up path.
[[noreturn]] void run(shell::LaunchOptions launch, RunObservers observers = {});

// The body of the context-creation thread: build_app_context, with any fault
// reported on the error stream as this thread's fatal error.
Result<shell::AppContext> context_thread_body(const shell::AssetTable& assets);

// Called in the running instance when a second start hands over: brings the
// window "main" forward; the arguments and the folder have no meaning here.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string working_dir);

}  // namespace ovlen
