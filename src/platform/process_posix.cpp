#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace ovlen {
namespace {

using Clock = std::chrono::steady_clock;

// Used when the environment has no PATH at all.
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

// Blocks until `pid` ends and returns its wait status.
int reap(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    return 0;  // ECHILD: someone else reaped it (SIGCHLD ignored); nothing to report
  }
}

// A started child that is killed and reaped if nobody waits for it, so that an
// early return or an exception never leaves a zombie or a runaway process.
class Child {
 public:
  Child(pid_t pid, bool own_group) : pid_(pid), own_group_(own_group) {}
  ~Child() {
    if (pid_ > 0) {
      kill_now();
      reap(pid_);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  pid_t release() { return std::exchange(pid_, -1); }

  void kill_now() const {
    if (pid_ <= 0) return;
    if (own_group_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  // Waits for the end of the child, at most until `deadline`.
  // Returns the exit code, or nothing when the deadline passed (the child is then killed and reaped).
  std::optional<int> wait(std::optional<Clock::time_point> deadline) {
    if (!deadline) return exit_code_of(reap(release()));
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        release();
        return exit_code_of(status);
      }
      if (r < 0 && errno != EINTR) {
        release();
        return 0;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        kill_now();
        reap(release());
        return std::nullopt;
      }
      if (pidfd.get() >= 0) {
        pollfd p{pidfd.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
      } else {
        // Kernels without pidfd: check again shortly.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(5)));
      }
    }
  }

 private:
  pid_t pid_;
  bool own_group_;
};

enum class Stdout { inherit, capture };

struct Started {
  std::unique_ptr<Child> child;
  UniqueFd output;  // read end of the standard-output pipe when captured
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<Started> start(const LaunchRequest& request, const Env& env, Stdout out, bool own_group) {
  // request.creation_flags (kCreateNoWindow) has no meaning here: no console windows.
  Result<std::string> path = find_program(request.program, env);
  if (!path) return path.failure();
  for (const std::string& arg : request.args) {
    if (holds_nul(arg)) return fail(os_error_text(EINVAL));
  }
  if (holds_nul(request.working_dir)) return fail(os_error_text(EINVAL));

  std::vector<char*> argv;
  argv.reserve(request.args.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  UniqueFd read_end, write_end;
  if (out == Stdout::capture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    ::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), 1);
    // Standard error is not wanted by any caller of a captured run.
    ::posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
  }
  if (!request.working_dir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(setup.actions(), request.working_dir.c_str());
  }
  // Descriptors opened elsewhere without O_CLOEXEC must not leak into the child.
  ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);

  // The child starts with no blocked signals and with the signals a parent
  // commonly ignores back at their defaults.
  sigset_t mask;
  sigemptyset(&mask);
  ::posix_spawnattr_setsigmask(setup.attr(), &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP,
                  SIGTTIN, SIGTTOU, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  ::posix_spawnattr_setsigdefault(setup.attr(), &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    ::posix_spawnattr_setpgroup(setup.attr(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  ::posix_spawnattr_setflags(setup.attr(), flags);

  pid_t pid = -1;
  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid, path->c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));

  Started started{std::make_unique<Child>(pid, own_group), std::move(read_end)};
  return started;
}

// Reaps detached children: one small thread per child waits for its end.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper;  // never destroyed: threads may outlive main()
    return *reaper;
  }

  void adopt(pid_t pid) {
    {
      std::lock_guard lock(mutex_);
      ++pending_;
    }
    try {
      std::thread([this, pid] {
        reap(pid);
        finished();
      }).detach();
    } catch (...) {
      // No thread: remember the child and reap it later without blocking.
      std::lock_guard lock(mutex_);
      leftovers_.push_back(pid);
    }
    sweep();
  }

  std::size_t pending() {
    sweep();
    std::lock_guard lock(mutex_);
    return pending_;
  }

  bool wait_all(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      sweep();
      std::unique_lock lock(mutex_);
      if (pending_ == 0) return true;
      if (!leftovers_.empty()) {
        // Leftovers have no thread to signal their end; look again shortly.
        lock.unlock();
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (!changed_.wait_until(lock, deadline, [&] { return pending_ == 0 || !leftovers_.empty(); })) return false;
    }
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    --pending_;
    changed_.notify_all();
  }

  void sweep() {
    std::lock_guard lock(mutex_);
    for (auto it = leftovers_.begin(); it != leftovers_.end();) {
      int status = 0;
      const pid_t r = ::waitpid(*it, &status, WNOHANG);
      if (r == *it || (r < 0 && errno == ECHILD)) {
        it = leftovers_.erase(it);
        --pending_;
        changed_.notify_all();
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;
  std::vector<pid_t> leftovers_;
};

std::optional<Clock::time_point> deadline_for(std::optional<std::chrono::milliseconds> limit) {
  if (!limit) return std::nullopt;
  return Clock::now() + *limit;
}

// Names of the variables children do not inherit; written before any thread
// starts programs, read-only afterwards.
std::vector<std::string>& withheld() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void withhold_from_children(std::string name) { withheld().push_back(name + "="); }

std::vector<std::string> child_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool keep = true;
    for (const std::string& prefix : withheld()) keep = keep && !text.starts_with(prefix);
    if (keep) entries.emplace_back(text);
  }
  return entries;
}

Result<std::string> find_program(const std::string& program, const Env& env) {
  // No catch here: a fault while searching is not "program not found"; the
  // callers' borders answer it.
  if (program.empty() || holds_nul(program)) return fail("program not found");
  if (program.find('/') != std::string::npos) return program;
  const std::string search = env.get("PATH").value_or(std::string(kDefaultPath));
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string::npos) end = search.size();
    const std::string dir = search.substr(begin, end - begin);
    // An empty entry would mean the current folder; it is not searched.
    if (!dir.empty()) {
      const std::string candidate = dir.back() == '/' ? dir + program : dir + "/" + program;
      if (is_executable_file(candidate)) return candidate;
    }
    begin = end + 1;
  }
  return fail("program not found");
}

Result<int> run_and_wait(const LaunchRequest& request, std::optional<std::chrono::milliseconds> limit,
                         const Env& env) {
  try {
    const auto deadline = deadline_for(limit);
    Result<Started> started = start(request, env, Stdout::inherit, limit.has_value());
    if (!started) return started.failure();
    const std::optional<int> code = started->child->wait(deadline);
    if (!code) return fail("timed out");
    return *code;
  } catch (...) {
    return fail("process failed");
  }
}

Result<ProcessOutput> run_capture(const LaunchRequest& request, std::optional<std::chrono::milliseconds> limit,
                                  const Env& env) {
  try {
    const auto deadline = deadline_for(limit);
    Result<Started> started = start(request, env, Stdout::capture, limit.has_value());
    if (!started) return started.failure();
    Child& child = *started->child;
    const int fd = started->output.get();

    ProcessOutput result;
    char buffer[16384];
    for (;;) {
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) {
          // A grandchild may still hold the pipe open: stop reading, kill and reap.
          child.kill_now();
          started->output.reset();
          reap(child.release());
          return fail("timed out");
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
        if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
        if (ready <= 0) continue;
      }
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      if (n == 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    started->output.reset();
    const std::optional<int> code = child.wait(deadline);
    if (!code) return fail("timed out");
    result.exit_code = *code;
    return result;
  } catch (...) {
    return fail("process failed");
  }
}

Status launch_detached(const LaunchRequest& request, const Env& env) {
  try {
    Result<Started> started = start(request, env, Stdout::inherit, true);
    if (!started) return started.failure();
    Reaper::instance().adopt(started->child->release());
    return {};
  } catch (...) {
    return fail("process failed");
  }
}

std::size_t detached_children_running() { return Reaper::instance().pending(); }

bool wait_for_detached_children(std::chrono::milliseconds limit) { return Reaper::instance().wait_all(limit); }

}  // namespace ovlen
