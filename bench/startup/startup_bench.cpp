// Starts the program and a bare WebKitGTK window (bare_window.cpp: GTK 3 +
// WebKitGTK 4.1, a custom scheme, the program's rendering settings, a trivial
// page whose script posts its first message at once) in pairs, interleaved,
// under one private X server, and prints the paired median ratios
// program / bare of
//   - the time from process start to the page's first command,
//   - the PSS of the whole process tree (the process and its web and network
//     processes) once the page has started,
//   - the anonymous part of that PSS (steadier on a shared machine: the
//     file-backed part depends on what other processes map at the moment),
// and, for each of the two, the CPU time (user and system) that the web
// process and the whole tree spend between the first command and the end of
// the settle time, with nothing touched: what the window costs while it just
// sits there (the bare window's page does nothing at all).
// Absolute figures depend on the machine; the ratios are what to compare.
//
// Usage: bench_startup [pairs=7] [settle_ms=4000]
//
// Each pair runs both in turn, in alternating order; one first pair warms the
// caches and creates the data folders and is not counted. Both run in a clean
// environment (display, private folders, locale and PATH) as a user's start
// would. For experiments, rendering settings of the caller's environment
// (GDK_*, WEBKIT_*, LIBGL_*, MESA_*, GALLIUM_*, EGL_*) are passed on to both;
// the figures are then printed with their names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd3, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, fd3 >= 0 ? 4 : 3);
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Every process whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree;
  for (const auto& [pid, ppid] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        tree.push_back(pid);
        break;
      }
    }
  }
  return tree;
}

// Total and anonymous PSS of one process, in KiB.
struct Pss {
  long total = 0;
  long anon = 0;
};

Pss pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Pss pss;
  std::string key;
  std::string rest;
  while (rollup >> key) {
    long value = 0;
    if (key == "Pss:") {
      rollup >> value;
      pss.total = value;
    } else if (key == "Pss_Anon:") {
      rollup >> value;
      pss.anon = value;
    }
    std::getline(rollup, rest);
  }
  return pss;
}

// CPU time (user and system) in milliseconds and minor page faults so far.
struct CpuUse {
  double cpu_ms = 0;
  double minor_faults = 0;
};

CpuUse cpu_use(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  CpuUse use;
  if (!std::getline(stat, line)) return use;
  auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return use;
  std::istringstream rest(line.substr(close_paren + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 13) return use;
  const double ticks_per_ms = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
  use.minor_faults = std::stod(fields[7]);
  use.cpu_ms = (std::stod(fields[11]) + std::stod(fields[12])) / ticks_per_ms;
  return use;
}

// CPU time in milliseconds of each thread of a process, by thread id, with
// the thread's name.
std::map<pid_t, std::pair<std::string, double>> thread_cpu(pid_t pid) {
  std::map<pid_t, std::pair<std::string, double>> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open_paren = line.find('(');
    const auto close_paren = line.rfind(')');
    if (open_paren == std::string::npos || close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 13) continue;
    const double ticks_per_ms = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
    threads[tid] = {line.substr(open_paren + 1, close_paren - open_paren - 1),
                    (std::stod(fields[11]) + std::stod(fields[12])) / ticks_per_ms};
  }
  return threads;
}

std::string comm(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Subject {
  const char* name;
  const char* path;
};

struct RunFigures {
  std::string first_command;
  double startup_ms = 0;
  double pss_mib = 0;
  double anon_mib = 0;
  std::map<std::string, CpuUse> cpu_at_first_command;
  std::map<std::string, Pss> pss_by_process;  // KiB
  // CPU time from the first command to the end of the settle time.
  double settle_cpu_ms = 0;      // the whole tree
  double settle_web_cpu_ms = 0;  // the web process
  // The web process's part of it by thread name (threads of one name summed).
  std::map<std::string, double> settle_web_threads_ms;
};

constexpr std::string_view kWebProcess = "WebKitWebProces";  // as /proc/<pid>/comm cuts it

// Waits up to five seconds for the processes to be gone, then kills what is
// left, so that no run overlaps the next one.
void wait_gone(const std::vector<pid_t>& pids) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  for (pid_t pid : pids) {
    const std::string proc = "/proc/" + std::to_string(pid);
    while (std::filesystem::exists(proc) && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::filesystem::exists(proc)) kill(pid, SIGKILL);
  }
}

// One start: the time to the first command reported on descriptor 3, then,
// after `settle_ms`, the PSS of the process tree. Empty when no command came.
std::optional<RunFigures> run_once(const Subject& subject, const std::vector<std::string>& env, int settle_ms) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  const auto start = Clock::now();
  pid_t process = spawn({subject.path}, env, report[1], -1);
  close(report[1]);
  if (process < 0) {
    close(report[0]);
    return std::nullopt;
  }
  pollfd waiting{report[0], POLLIN, 0};
  std::string line;
  if (poll(&waiting, 1, 60000) == 1) {
    char buffer[128];
    ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n > 0) line.assign(buffer, static_cast<size_t>(n));
  }
  const auto first_command = Clock::now();
  close(report[0]);
  RunFigures figures;
  const bool reported = line.rfind("first-command ", 0) == 0;
  if (reported) {
    figures.first_command = line.substr(14, line.size() - 15);
    figures.startup_ms = std::chrono::duration<double, std::milli>(first_command - start).count();
    std::map<pid_t, double> cpu_before;
    std::map<pid_t, std::map<pid_t, std::pair<std::string, double>>> threads_before;
    for (pid_t pid : process_tree(process)) {
      if (comm(pid) == kWebProcess) threads_before[pid] = thread_cpu(pid);
      CpuUse use = cpu_use(pid);
      cpu_before[pid] = use.cpu_ms;
      CpuUse& sum = figures.cpu_at_first_command[comm(pid)];
      sum.cpu_ms += use.cpu_ms;
      sum.minor_faults += use.minor_faults;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    for (pid_t pid : process_tree(process)) {
      const double spent = cpu_use(pid).cpu_ms - cpu_before[pid];  // a process started meanwhile: all of it
      figures.settle_cpu_ms += spent;
      if (comm(pid) != kWebProcess) continue;
      figures.settle_web_cpu_ms += spent;
      const auto& before = threads_before[pid];
      for (const auto& [tid, thread] : thread_cpu(pid)) {
        const auto earlier = before.find(tid);
        figures.settle_web_threads_ms[thread.first] +=
            thread.second - (earlier == before.end() ? 0.0 : earlier->second.second);
      }
    }
  }
  const std::vector<pid_t> tree = process_tree(process);
  long total = 0, anon = 0;
  for (pid_t pid : tree) {
    Pss pss = pss_kib(pid);
    total += pss.total;
    anon += pss.anon;
    Pss& sum = figures.pss_by_process[comm(pid)];
    sum.total += pss.total;
    sum.anon += pss.anon;
  }
  figures.pss_mib = total / 1024.0;
  figures.anon_mib = anon / 1024.0;
  kill(process, reported ? SIGTERM : SIGKILL);
  waitpid(process, nullptr, 0);
  wait_gone(tree);
  if (!reported) return std::nullopt;
  return figures;
}

struct Spread {
  double median, min, max;
};

Spread spread(const std::vector<double>& values) {
  return {median(values), *std::min_element(values.begin(), values.end()),
          *std::max_element(values.begin(), values.end())};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 7;
  const int settle_ms = argc > 2 ? std::atoi(argv[2]) : 4000;
  const Subject program{"program", OVLEN_STARTUP_PROBE};
  const Subject bare{"bare", OVLEN_BARE_WINDOW};

  // A private X server.
  int display_pipe[2];
  if (pipe(display_pipe) != 0) return 1;
  // The server writes its display number to descriptor 3.
  pid_t xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, display_pipe[1],
               -1);
  close(display_pipe[1]);
  std::string number;
  char c;
  while (read(display_pipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(display_pipe[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }

  char root_template[] = "/tmp/ovlen-startup-XXXXXX";
  const std::string root = mkdtemp(root_template);
  for (const char* sub : {"run", "data", "config", "home", "cache"}) mkdir((root + "/" + sub).c_str(), 0700);
  std::vector<std::string> env = {
      "DISPLAY=:" + number,          "HOME=" + root + "/home",        "XDG_RUNTIME_DIR=" + root + "/run",
      "XDG_DATA_HOME=" + root + "/data", "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
      "LANG=C.UTF-8",
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  std::string passed_on;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    for (const char* prefix : {"GDK_", "WEBKIT_", "LIBGL_", "MESA_", "GALLIUM_", "EGL_"}) {
      if (variable.rfind(prefix, 0) == 0) {
        env.push_back(variable);
        passed_on += " " + variable;
        break;
      }
    }
  }
  if (!passed_on.empty()) std::printf("passed on from the caller's environment:%s\n", passed_on.c_str());

  std::vector<double> time_ratio, pss_ratio, anon_ratio;
  std::map<std::string, std::vector<double>> startup_ms, pss_mib, anon_mib, settle_cpu, settle_web_cpu;
  std::map<std::string, std::map<std::string, std::vector<double>>> cpu_ms, faults, process_pss, process_anon,
      settle_threads;
  for (int pair = 0; pair <= pairs; ++pair) {
    const bool program_first = pair % 2 == 0;
    const Subject& first = program_first ? program : bare;
    const Subject& second = program_first ? bare : program;
    auto a = run_once(first, env, settle_ms);
    auto b = run_once(second, env, settle_ms);
    if (!a || !b) {
      std::fprintf(stderr, "pair %d: no command from the page of the %s\n", pair, !a ? first.name : second.name);
      continue;
    }
    if (pair == 0) continue;
    const RunFigures& p = program_first ? *a : *b;
    const RunFigures& q = program_first ? *b : *a;
    time_ratio.push_back(p.startup_ms / q.startup_ms);
    pss_ratio.push_back(p.pss_mib / q.pss_mib);
    anon_ratio.push_back(p.anon_mib / q.anon_mib);
    for (const auto& [name, figures] : {std::pair{program.name, &p}, std::pair{bare.name, &q}}) {
      startup_ms[name].push_back(figures->startup_ms);
      pss_mib[name].push_back(figures->pss_mib);
      anon_mib[name].push_back(figures->anon_mib);
      settle_cpu[name].push_back(figures->settle_cpu_ms);
      settle_web_cpu[name].push_back(figures->settle_web_cpu_ms);
      for (const auto& [thread, ms] : figures->settle_web_threads_ms) settle_threads[name][thread].push_back(ms);
      for (const auto& [process, use] : figures->cpu_at_first_command) {
        cpu_ms[name][process].push_back(use.cpu_ms);
        faults[name][process].push_back(use.minor_faults);
      }
      for (const auto& [process, pss] : figures->pss_by_process) {
        process_pss[name][process].push_back(pss.total / 1024.0);
        process_anon[name][process].push_back(pss.anon / 1024.0);
      }
    }
    std::printf(
        "pair %d (%s first): first command (%s) %.0f / %.0f ms = %.3f; PSS %.1f / %.1f MiB = %.3f; "
        "anonymous PSS %.1f / %.1f MiB = %.3f; CPU in the %d ms after the first command %.0f / %.0f ms "
        "(web process %.0f / %.0f ms)\n",
        pair, first.name, p.first_command.c_str(), p.startup_ms, q.startup_ms, time_ratio.back(), p.pss_mib,
        q.pss_mib, pss_ratio.back(), p.anon_mib, q.anon_mib, anon_ratio.back(), settle_ms, p.settle_cpu_ms,
        q.settle_cpu_ms, p.settle_web_cpu_ms, q.settle_web_cpu_ms);
    std::fflush(stdout);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(root);

  if (time_ratio.empty()) return 1;
  std::printf("\npaired ratios program / bare window over %zu pairs: median (min, max)\n", time_ratio.size());
  for (const auto& [what, values, goal] : {std::tuple{"time to the first command", &time_ratio, "goal <= 1.05"},
                                          std::tuple{"process tree PSS", &pss_ratio, "goal <= 1.2"},
                                          std::tuple{"anonymous PSS", &anon_ratio, ""}}) {
    const Spread s = spread(*values);
    std::printf("  %-26s %.3f (%.3f, %.3f)%s%s\n", what, s.median, s.min, s.max, *goal ? "; " : "", goal);
  }
  // The goal is 200 ms of the whole tree per 4 s, scaled to the settle time.
  std::printf("CPU time in the %d ms after the first command, nothing touched: median (min, max); goal for the program "
              "<= %.0f ms\n",
              settle_ms, 200.0 * settle_ms / 4000.0);
  for (const Subject* subject : {&program, &bare}) {
    const Spread tree = spread(settle_cpu[subject->name]);
    const Spread web = spread(settle_web_cpu[subject->name]);
    std::printf("  %-8s whole tree %.0f ms (%.0f, %.0f), web process %.0f ms (%.0f, %.0f)\n", subject->name,
                tree.median, tree.min, tree.max, web.median, web.min, web.max);
    // Where the web process spends it (a thread missing from a run counts 0).
    std::vector<std::pair<double, std::string>> threads;
    for (auto [thread, values] : settle_threads[subject->name]) {
      values.resize(std::max(values.size(), settle_web_cpu[subject->name].size()), 0.0);
      if (const double ms = median(values); ms >= 10) threads.emplace_back(ms, thread);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::printf("           web process threads with 10 ms or more, median:");
    for (const auto& [ms, thread] : threads) std::printf("  %s %.0f ms", thread.c_str(), ms);
    std::printf("\n");
  }
  for (const Subject* subject : {&program, &bare}) {
    const std::string name = subject->name;
    const Spread t = spread(startup_ms[name]);
    std::printf("%s: first command after median %.0f ms (%.0f, %.0f); PSS %.1f MiB, anonymous %.1f MiB\n",
                name.c_str(), t.median, t.min, t.max, median(pss_mib[name]), median(anon_mib[name]));
    std::printf("  CPU time up to the first command, median by process:");
    for (const auto& [process, values] : cpu_ms[name]) {
      std::printf("  %s %.0f ms (%.0f page faults)", process.c_str(), median(values), median(faults[name][process]));
    }
    std::printf("\n  PSS after start-up, median by process:");
    for (const auto& [process, values] : process_pss[name]) {
      std::printf("  %s %.1f MiB (anonymous %.1f)", process.c_str(), median(values), median(process_anon[name][process]));
    }
    std::printf("\n");
  }
  return 0;
}
