// Loaded into the program with LD_PRELOAD by the end-to-end tests: reports on
// the error stream every change of the environment made once the process has
// more threads than it had when main() was called (changing it then is
// undefined: another thread may be reading it). Threads that libraries start
// before main() (JavaScriptCore's heap scavenger) are counted in that first
// figure. Only the program's own process reports, not WebKit's.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int thread_count() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buffer[n] = '\0';
  const char* at = std::strstr(buffer, "\nThreads:");
  return at ? std::atoi(at + 9) : 0;
}

bool is_program() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* base = std::strrchr(path, '/');
  return base && std::strncmp(base + 1, "ovlen-hub", 9) == 0;
}

int threads_at_main = 1 << 20;  // nothing is reported before main()

void check(const char* what, const char* name) {
  const int saved = errno;
  const int threads = thread_count();
  if (threads > threads_at_main && is_program()) {
    char line[512];
    int length = std::snprintf(line, sizeof line, "env-watch: %s %s while %d threads run (%d at start)\n",
                               what, name ? name : "(null)", threads, threads_at_main);
    if (length > 0) (void)!::write(2, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
  }
  errno = saved;
}

template <class F>
F next(const char* symbol) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

using MainFn = int (*)(int, char**, char**);
using StartMain = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
  threads_at_main = thread_count();
  static auto real = next<StartMain>("__libc_start_main");
  return real(main, argc, argv, init, fini, rtld_fini, stack_end);
}

int setenv(const char* name, const char* value, int overwrite) {
  check("setenv", name);
  static auto real = next<int (*)(const char*, const char*, int)>("setenv");
  return real(name, value, overwrite);
}

int unsetenv(const char* name) {
  check("unsetenv", name);
  static auto real = next<int (*)(const char*)>("unsetenv");
  return real(name);
}

int putenv(char* entry) {
  check("putenv", entry);
  static auto real = next<int (*)(char*)>("putenv");
  return real(entry);
}

int clearenv() {
  check("clearenv", "");
  static auto real = next<int (*)()>("clearenv");
  return real();
}

}  // extern "C"
