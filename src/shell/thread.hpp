// Named threads with a chosen stack size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace ovlen::shell {

// Runs `body` on a new thread named `name` with a stack of `stack_size`
// bytes and waits for it to end. Fails with the system's error text when the
// thread cannot be created (then `body` never runs).
Status run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

}  // namespace ovlen::shell
