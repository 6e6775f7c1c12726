/*
 * Runs a body on a platform thread of the given stack size, naming the thread from inside it
 * before the body starts.
 */
#include "shell/thread.hpp"

#include "platform/thread.hpp"
#include "shell/fatal.hpp"

namespace ovlen::shell {

Status run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  return run_named_thread(name, stack_size, [name, body = std::move(body)] {
    set_thread_name(name);
    body();
  });
}

}  // namespace ovlen::shell
