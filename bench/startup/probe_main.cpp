// The program, unchanged, except that it writes one line to descriptor 3 when
// the page sends its first command.
#include <unistd.h>

#include "lib/run.hpp"
#include "shell/fatal.hpp"

int main(int argc, char** argv) {
  ovlen::shell::set_thread_name("main");
  ovlen::RunObservers observers;
  observers.on_command = [reported = false](std::string_view command) mutable {
    if (reported) return;
    reported = true;
    std::string line = "first-command " + std::string(command) + "\n";
    (void)!write(3, line.data(), line.size());
    close(3);
  };
  ovlen::run(ovlen::shell::parse_launch_options(argc, argv), std::move(observers));
}
