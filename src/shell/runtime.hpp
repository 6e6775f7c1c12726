// The asynchronous task runtime: worker threads for command tasks and a pool
// for blocking jobs (installers, uninstalls, waits), created on first use and
// kept until the process ends.
//
// Every task and job body runs inside a catch-all: an exception never ends the
// process. A command task answers its call itself; when it ends without
// answering (or by an exception) the call is rejected with a text.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "shell/invoke.hpp"

namespace ovlen::shell {

// The text of a job or task that ended by an exception.
std::string internal_fault_text(std::exception_ptr error);

class Runtime {
 public:
  static constexpr std::size_t kMaxBlockingThreads = 512;

  // The process-wide runtime, created on first use.
  static Runtime& get();

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `job` on the pool for blocking jobs.
  void spawn_blocking_raw(std::function<void()> job);

  std::size_t worker_count() const;

 private:
  Runtime();
  struct Impl;
  Impl* impl_;  // never destroyed: tasks may still run while the process ends
};

// Starts a command task on the runtime. The task owns the invocation; when the
// body returns without answering, or throws, the call is rejected.
void spawn_command(Invocation invocation, std::function<void(Invocation&)> body);

namespace detail {
template <class R>
struct JobState {
  std::mutex lock;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<Result<R>> result;
};
}  // namespace detail

// The result of a blocking job, to be awaited by the task that started it.
template <class R>
class Job {
 public:
  explicit Job(std::shared_ptr<detail::JobState<R>> state) : state_(std::move(state)) {}

  // Waits for the job. A job that ended by an exception gives its fault text.
  Result<R> join() {
    std::unique_lock lock(state_->lock);
    state_->done_cv.wait(lock, [&] { return state_->done; });
    return std::move(*state_->result);
  }

 private:
  std::shared_ptr<detail::JobState<R>> state_;
};

// Runs `fn` on the pool for blocking jobs; `fn` returns R (or nothing: R is void).
template <class F>
auto spawn_blocking(F fn) {
  using Raw = std::invoke_result_t<F&>;
  using R = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
  auto state = std::make_shared<detail::JobState<R>>();
  Runtime::get().spawn_blocking_raw([state, fn = std::move(fn)]() mutable {
    std::optional<Result<R>> result;
    try {
      if constexpr (std::is_void_v<Raw>) {
        fn();
        result.emplace(std::monostate{});
      } else {
        result.emplace(fn());
      }
    } catch (...) {
      result.emplace(fail(internal_fault_text(std::current_exception())));
    }
    std::lock_guard lock(state->lock);
    state->result = std::move(result);
    state->done = true;
    state->done_cv.notify_all();
  });
  return Job<R>(std::move(state));
}

// Waits for every job, in order.
template <class R>
std::vector<Result<R>> join_all(std::vector<Job<R>> jobs) {
  std::vector<Result<R>> results;
  results.reserve(jobs.size());
  for (Job<R>& job : jobs) results.push_back(job.join());
  return results;
}

// Runs every function at once on the pool for blocking jobs and waits for all
// of them; the results keep the order of `fns`.
template <class R>
std::vector<Result<R>> run_all(std::vector<std::function<R()>> fns) {
  std::vector<Job<R>> jobs;
  jobs.reserve(fns.size());
  for (auto& fn : fns) jobs.push_back(spawn_blocking(std::move(fn)));
  return join_all(std::move(jobs));
}

}  // namespace ovlen::shell
