#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>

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

}  // namespace ovlen::shell
