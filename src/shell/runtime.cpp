#include "shell/runtime.hpp"

#include <chrono>
#include <deque>
#include <thread>

namespace ovlen::shell {

std::string internal_fault_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  } catch (...) {
  }
  return "internal error";
}

namespace {

// A FIFO of jobs served by a set of threads. The fixed set (workers) starts
// its threads at once; the elastic set (blocking pool) starts a thread when no
// idle one is waiting, up to a limit, and lets idle threads end after a while.
class ThreadSet {
 public:
  ThreadSet(std::string name, std::size_t max_threads, bool elastic)
      : name_(std::move(name)), max_threads_(max_threads), elastic_(elastic) {
    if (!elastic_) {
      for (std::size_t i = 0; i < max_threads_; ++i) start_thread();
    }
  }

  void push(std::function<void()> job) {
    std::unique_lock lock(lock_);
    queue_.push_back(std::move(job));
    if (elastic_ && idle_ < queue_.size() && threads_ < max_threads_) {
      start_thread();
    }
    lock.unlock();
    ready_.notify_one();
  }

  std::size_t max_threads() const { return max_threads_; }

 private:
  // Called with lock_ held (or before any thread exists).
  void start_thread() {
    ++threads_;
    try {
      std::thread([this] { loop(); }).detach();
    } catch (...) {
      --threads_;  // no thread: the job waits for a running one
    }
  }

  void loop() {
    set_thread_name(name_);
    std::unique_lock lock(lock_);
    for (;;) {
      ++idle_;
      bool have_job;
      if (elastic_) {
        have_job = ready_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
      } else {
        ready_.wait(lock, [&] { return !queue_.empty(); });
        have_job = true;
      }
      --idle_;
      if (!have_job) {
        --threads_;
        return;
      }
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Job bodies catch their own faults; this keeps the thread alive.
      }
      job = nullptr;
      lock.lock();
    }
  }

  const std::string name_;
  const std::size_t max_threads_;
  const bool elastic_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

std::size_t default_worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2 : n;
}

}  // namespace

struct Runtime::Impl {
  ThreadSet workers{"ovlen-worker", default_worker_count(), false};
  ThreadSet blocking{"ovlen-blocking", kMaxBlockingThreads, true};
};

Runtime::Runtime() : impl_(new Impl) {}

Runtime& Runtime::get() {
  static Runtime* runtime = new Runtime();  // kept until the process ends
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { impl_->workers.push(std::move(task)); }

void Runtime::spawn_blocking_raw(std::function<void()> job) { impl_->blocking.push(std::move(job)); }

std::size_t Runtime::worker_count() const { return impl_->workers.max_threads(); }

void spawn_command(Invocation invocation, std::function<void(Invocation&)> body) {
  auto owned = std::make_shared<Invocation>(std::move(invocation));
  Runtime::get().spawn([owned, body = std::move(body)] {
    try {
      body(*owned);
    } catch (...) {
      owned->reject(internal_fault_text(std::current_exception()));
    }
    // An invocation that was not answered is rejected when `owned` goes.
  });
}

}  // namespace ovlen::shell
