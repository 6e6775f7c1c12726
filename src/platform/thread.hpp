// Threads with a name the system shows and a chosen stack size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace ovlen {

// Runs `body` on a new thread named `name` (the system keeps its first 15
// bytes) with a stack of `stack_size` bytes and waits for it to end. An
// exception that escapes `body` ends there. Fails with the system's error
// text when the thread cannot be created (then `body` never runs).
Status run_named_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

}  // namespace ovlen
