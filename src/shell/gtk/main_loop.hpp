// The hand-off to GLib's default main loop, which runs the windows and the page.
#pragma once

#include <functional>

namespace ovlen::shell {

// Runs `fn` on the main loop (at once when called there).
void run_on_main(std::function<void()> fn);

}  // namespace ovlen::shell
