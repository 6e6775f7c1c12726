// Starts the program several times under a private X server and prints the
// median time from process start to the page's first command and the PSS of
// the program's whole process tree (the program and the web and network
// processes) after start-up.
//
// Usage: bench_startup [runs=7] [settle_ms=1500]
//
// The program runs in a clean environment (display, private folders, locale
// and PATH) as a user's start would. For experiments, rendering settings of
// the caller's environment (GDK_*, WEBKIT_*, LIBGL_*, MESA_*, GALLIUM_*,
// EGL_*) are passed on; the figures are then printed with their names.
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
#include <sstream>
#include <string>
#include <thread>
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

long pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    std::getline(rollup, unit);
  }
  return 0;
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const int settle_ms = argc > 2 ? std::atoi(argv[2]) : 1500;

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

  std::vector<double> startup_ms, pss_mib;
  std::map<std::string, double> last_breakdown;
  std::map<std::string, std::vector<double>> cpu_ms_by_process, faults_by_process;
  // One extra first run warms the caches and creates the data folder.
  for (int run = 0; run <= runs; ++run) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 1;
    const auto start = Clock::now();
    pid_t program = spawn({OVLEN_STARTUP_PROBE}, env, report[1], -1);
    close(report[1]);
    pollfd waiting{report[0], POLLIN, 0};
    std::string line;
    if (poll(&waiting, 1, 60000) == 1) {
      char buffer[128];
      ssize_t n = read(report[0], buffer, sizeof buffer);
      if (n > 0) line.assign(buffer, static_cast<size_t>(n));
    }
    const auto first_command = Clock::now();
    close(report[0]);
    if (line.rfind("first-command", 0) != 0) {
      std::fprintf(stderr, "run %d: no command from the page\n", run);
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
      continue;
    }
    std::map<std::string, CpuUse> cpu_at_first_command;
    for (pid_t pid : process_tree(program)) {
      CpuUse use = cpu_use(pid);
      CpuUse& sum = cpu_at_first_command[comm(pid)];
      sum.cpu_ms += use.cpu_ms;
      sum.minor_faults += use.minor_faults;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    long total = 0;
    std::map<std::string, double> breakdown;
    for (pid_t pid : process_tree(program)) {
      long kib = pss_kib(pid);
      total += kib;
      breakdown[comm(pid)] += kib / 1024.0;
    }
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    if (run == 0) continue;
    for (const auto& [name, use] : cpu_at_first_command) {
      cpu_ms_by_process[name].push_back(use.cpu_ms);
      faults_by_process[name].push_back(use.minor_faults);
    }
    startup_ms.push_back(std::chrono::duration<double, std::milli>(first_command - start).count());
    pss_mib.push_back(total / 1024.0);
    last_breakdown = breakdown;
    std::printf("run %d: first command (%s) after %.0f ms, process tree PSS %.1f MiB\n", run,
                line.substr(14, line.size() - 15).c_str(), startup_ms.back(), pss_mib.back());
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(root);

  if (startup_ms.empty()) return 1;
  std::printf("\nstart-up to the page's first command: median %.0f ms (min %.0f, max %.0f) over %zu runs; target <= 400 ms\n",
              median(startup_ms), *std::min_element(startup_ms.begin(), startup_ms.end()),
              *std::max_element(startup_ms.begin(), startup_ms.end()), startup_ms.size());
  std::printf("process tree PSS after start-up: median %.1f MiB; target <= 220 MB\n", median(pss_mib));
  std::printf("CPU time up to the first command, median by process:");
  for (const auto& [name, values] : cpu_ms_by_process) {
    std::printf("  %s %.0f ms (%.0f page faults)", name.c_str(), median(values), median(faults_by_process[name]));
  }
  std::printf("\n");
  std::printf("last run by process:");
  for (const auto& [name, mib] : last_breakdown) std::printf("  %s %.1f MiB", name.c_str(), mib);
  std::printf("\n");
  return 0;
}
