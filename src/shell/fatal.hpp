// Fatal errors: broken start-up invariants end the process with exit code 101
// after one report on the error stream.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ovlen::shell {

inline constexpr int kFatalExitCode = 101;

// The name that fatal reports give the calling thread ("main" for the thread
// that runs the program; unnamed threads report "<unnamed>").
void set_thread_name(std::string name);
const std::string& thread_name();

// The report line of a fatal error on the calling thread.
std::string fatal_report(std::string_view message);

// Writes the report to the error stream and ends the process with 101.
[[noreturn]] void fatal(std::string_view message);

// The start routine of the main thread: names the calling thread "main" and
// runs `body`. An exception that escapes `body`, or that ends the process
// from anywhere on this thread (through the terminate handler), is a fatal
// error with the exception's text: exit code 101, never an abort.
[[noreturn]] void start_main_thread(const std::function<void()>& body);

}  // namespace ovlen::shell
