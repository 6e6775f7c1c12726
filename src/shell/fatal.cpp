#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shell/runtime.hpp"

namespace ovlen::shell {
namespace {
thread_local std::string current_thread_name;
}

void set_thread_name(std::string name) { current_thread_name = std::move(name); }

const std::string& thread_name() {
  static const std::string unnamed = "<unnamed>";
  return current_thread_name.empty() ? unnamed : current_thread_name;
}

std::string fatal_report(std::string_view message) {
  std::string line = "thread '" + thread_name() + "' failed: ";
  line.append(message);
  return line;
}

void fatal(std::string_view message) {
  std::string line = fatal_report(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  std::_Exit(kFatalExitCode);
}

namespace {

[[noreturn]] void on_terminate() { fatal(internal_fault_text(std::current_exception())); }

}  // namespace

void start_main_thread(const std::function<void()>& body) {
  set_thread_name("main");
  // Also catches what unwinds into a frame that cannot pass it on (a C
  // callback of the event loop, a noexcept function).
  std::set_terminate(on_terminate);
  try {
    body();
  } catch (...) {
    fatal(internal_fault_text(std::current_exception()));
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace ovlen::shell
