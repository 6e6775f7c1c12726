/*
 * Starts a pthread with a chosen stack size, names it, runs the body there and blocks until the
 * thread ends. The start data lives on the caller's stack for the whole call.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include "platform/files.hpp"

namespace ovlen {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* data) {
  auto* start = static_cast<ThreadStart*>(data);
  // The name is cut to 15 bytes to leave room for the terminating NUL. A failure to set the name
  // is ignored.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  try {
    start->body();
  } catch (...) {
    // The body reports its own faults; nothing may escape a thread.
  }
  return nullptr;
}

}  // namespace

Status run_named_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  // Passing the address of this local is valid only because pthread_join below waits for the
  // thread before the frame ends.
  ThreadStart start{name, std::move(body)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted. Either error is reported through
  // the same code.
  if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace ovlen
