/*
 * Runs the program under test for end-to-end tests. Child spawns processes with non-blocking
 * output pipes and stops them on destruction. Xvfb starts a virtual X server and learns its
 * display number. Profile makes private folders and an environment pointing at them. XClient
 * watches windows on that display. WebDriver runs WebKitWebDriver in a Child, opens a session that
 * launches the program with --automation, and sends WebDriver requests over HTTP with curl,
 * recording each failure in error_. call, wait_until, wait_for and act build page scripts on
 * execute_async and find to use the program's bridge and drive the page.
 */
#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base64.hpp"

extern char** environ;

namespace ovlen::e2e {

// ---------------------------------------------------------------------------
// Child

Child::Child(const std::vector<std::string>& argv, const EnvMap& env, Output output) {
  // The stderr pipe is always made; if it cannot be, the constructor returns without starting
  // anything.
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  int out_fds[2] = {-1, -1};
  // A stdout pipe exists only with Output::keep; otherwise stdout goes to /dev/null.
  if (output == Output::keep && pipe2(out_fds, O_CLOEXEC) != 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing: stdin is /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output == Output::keep) {
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // stderr always goes to the pipe, so read_stderr and wait_for_output can see it.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // No descriptor above 2 reaches the child, whatever the test process has open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> env_strings;
  // The child's environment is built only from env; nothing is taken from this process's own
  // variables.
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends are closed, so reads see end of file once the child and its
  // descendants have exited.
  close(pipe_fds[1]);
  if (out_fds[1] >= 0) close(out_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    if (out_fds[0] >= 0) close(out_fds[0]);
    return;
  }
  pid_ = pid;
  stderr_fd_ = pipe_fds[0];
  // Non-blocking, so drain returns as soon as the pipe is empty instead of waiting for more.
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  stdout_fd_ = out_fds[0];
  if (stdout_fd_ >= 0) fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
  // A pidfd lets wait poll for the child's exit with a time limit.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      pidfd_(other.pidfd_),
      stderr_fd_(other.stderr_fd_),
      stdout_fd_(other.stdout_fd_),
      stderr_(std::move(other.stderr_)),
      stdout_(std::move(other.stdout_)),
      exit_code_(other.exit_code_) {
  // The moved-from object is left with no process or descriptors, so its destructor neither kills
  // nor closes anything.
  other.pid_ = -1;
  other.pidfd_ = -1;
  other.stderr_fd_ = -1;
  other.stdout_fd_ = -1;
}

Child::~Child() {
  // Stops the process before closing the pipes it writes to.
  terminate();
  if (pidfd_ >= 0) close(pidfd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  // The exit code is cached after the first reap, since waitpid can collect a process only once.
  if (exit_code_) return exit_code_;
  // A child that never started reports -1.
  if (pid_ < 0) return -1;
  pollfd waiting{pidfd_, POLLIN, 0};
  int ready = poll(&waiting, 1, static_cast<int>(limit.count()));
  // A timeout gives an empty optional, and the process keeps running.
  if (ready <= 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  // A signal death maps to 128 plus the signal, so SIGKILL gives 137 and SIGTERM gives 143.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Collects whatever stderr the child left, so it can be read after exit.
  read_stderr();
  return exit_code_;
}

// Appends everything readable to text. It returns true while the pipe is still open with nothing
// more yet, and false at end of file, on other read errors or when there is no pipe.
bool Child::drain(int fd, std::string& text) {
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

std::string Child::read_stderr() {
  drain(stderr_fd_, stderr_);
  return stderr_;
}

std::string Child::read_stdout() {
  drain(stdout_fd_, stdout_);
  return stdout_;
}

// Checks done against all text gathered so far, including earlier reads. It returns true once done
// holds, and false if the pipe closes first or the limit passes; between checks it sleeps in poll
// until more output comes.
bool Child::wait_for_output(Stream stream, const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds limit) {
  const int fd = stream == Stream::out ? stdout_fd_ : stderr_fd_;
  std::string& text = stream == Stream::out ? stdout_ : stderr_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const bool open = drain(fd, text);
    if (done(text)) return true;
    if (!open) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    // An interrupted poll just loops again; any other poll error ends the wait.
    if (poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

void Child::terminate() {
  // Nothing to do for a child that never started or has already been reaped.
  if (pid_ < 0 || exit_code_) return;
  // Asks politely first; SIGKILL follows only if the process outlives ten seconds, and the second
  // wait reaps it.
  kill(pid_, SIGTERM);
  if (!wait(10s)) {
    kill(pid_, SIGKILL);
    wait(10s);
  }
}

// ---------------------------------------------------------------------------
// Xvfb

Xvfb::Xvfb() {
  int pipe_fds[2];
  // This pipe carries the display number back from the server.
  if (pipe(pipe_fds) != 0) return;
  // The server writes its display number to the descriptor named by -displayfd.
  std::string fd = std::to_string(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // One 1600x1000 screen at 24-bit depth, with no TCP listener.
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end is closed so a server that dies early gives end of file instead of a
  // hang.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return;
  }
  std::string number;
  pollfd waiting{pipe_fds[0], POLLIN, 0};
  // Reads the number one byte at a time until a newline, end of file, or 20 seconds without data.
  while (poll(&waiting, 1, 20000) > 0) {
    char c;
    if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(pipe_fds[0]);
  // display_ stays empty if no number arrived.
  if (!number.empty()) display_ = ":" + number;
  // The pid is kept even without a display, so the destructor still stops the server.
  server_pid_ = pid;
}

Xvfb::~Xvfb() {
  if (server_pid_ > 0) {
    // Stops and reaps the server; the status is not used.
    kill(server_pid_, SIGTERM);
    int status;
    waitpid(server_pid_, &status, 0);
  }
}

// ---------------------------------------------------------------------------
// Profile

Profile::Profile() {
  // The runtime folder is made private (0700), as XDG_RUNTIME_DIR requires.
  run_dir = root.mkdir("run");
  chmod(run_dir.c_str(), 0700);
  data_dir = root.mkdir("data");
  config_dir = root.mkdir("config");
  home_dir = root.mkdir("home");
}

EnvMap Profile::env(const std::string& display) const {
  EnvMap env;
  // PATH is the only variable taken from the test's own environment.
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  env["HOME"] = home_dir;
  env["XDG_RUNTIME_DIR"] = run_dir;
  env["XDG_DATA_HOME"] = data_dir;
  env["XDG_CONFIG_HOME"] = config_dir;
  // The cache folder is only named here, not created.
  env["XDG_CACHE_HOME"] = root / "cache";
  env["LANG"] = "C.UTF-8";
  if (!display.empty()) env["DISPLAY"] = display;
  // Software rendering only: the test server has no GPU.
  env["LIBGL_ALWAYS_SOFTWARE"] = "1";
  return env;
}

// ---------------------------------------------------------------------------
// XClient

XClient::XClient(const std::string& display) {
  // Watching the root's substructure makes window creation and mapping wake wait_for_event.
  display_ = XOpenDisplay(display.c_str());
  if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
}

XClient::~XClient() {
  if (display_) XCloseDisplay(display_);
}

// Only direct children of the root whose title is exactly "Ovlen Hub" count.
std::vector<Window> XClient::program_windows() {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name) {
      if (std::strcmp(name, "Ovlen Hub") == 0) found.push_back(children[i]);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<pid_t> XClient::window_pid(Window window) {
  Atom property = XInternAtom(display_, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  // Reads one CARDINAL. Xlib hands 32-bit items back as longs, hence the unsigned long read below.
  if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success ||
      !data || items != 1) {
    if (data) XFree(data);
    return std::nullopt;
  }
  pid_t pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

// Used only as a wake-up: events are read and discarded, returning true if any came and false once
// the deadline passes.
bool XClient::wait_for_event(std::chrono::steady_clock::time_point deadline) {
  XFlush(display_);
  // Events already queued would not wake the poll on the socket, so they are taken first.
  if (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    return true;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd waiting{ConnectionNumber(display_), POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
  return true;
}

// Looks again after every event, until a window of that pid is mapped and viewable or time runs
// out.
std::optional<Window> XClient::wait_for_window(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    for (Window window : program_windows()) {
      XWindowAttributes attributes;
      if (window_pid(window) == pid && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
  } while (wait_for_event(deadline));
  return std::nullopt;
}

std::optional<std::pair<int, int>> XClient::wait_for_icon(Window window, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Property changes on the window wake the loop when the icon is set.
  XSelectInput(display_, window, PropertyChangeMask);
  const Atom property = XInternAtom(display_, "_NET_WM_ICON", False);
  do {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    // The first two CARDINALs of _NET_WM_ICON are the first icon's width and height.
    if (XGetWindowProperty(display_, window, property, 0, 2, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 2) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      std::pair<int, int> size{static_cast<int>(values[0]), static_cast<int>(values[1])};
      XFree(data);
      return size;
    }
    if (data) XFree(data);
  } while (wait_for_event(deadline));
  return std::nullopt;
}

std::optional<std::pair<int, int>> XClient::min_size(Window window) {
  XSizeHints hints{};
  long supplied = 0;
  // Empty unless the hints include a minimum size.
  if (!XGetWMNormalHints(display_, window, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

std::pair<int, int> XClient::size(Window window) {
  // Zeroed, so a failed query returns 0 by 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

// Sends a WM_DELETE_WINDOW client message, the same request a window manager sends when a user
// closes a window.
void XClient::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XClient::clear_focus() {
  XSetInputFocus(display_, None, RevertToNone, CurrentTime);
  // XSync makes the focus change take effect before returning.
  XSync(display_, False);
}

bool XClient::wait_for_focus(Window window, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  XSelectInput(display_, window, FocusChangeMask);
  do {
    Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    // The focus may sit on the window itself or on a child of it.
    for (Window w = focus; w != None && w != PointerRoot;) {
      if (w == window) return true;
      Window root, parent, *children = nullptr;
      unsigned count;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      // A parent equal to the root means the walk has reached a top-level window without a match.
      if (parent == root) break;
      w = parent;
    }
  } while (wait_for_event(deadline));
  return false;
}

// ---------------------------------------------------------------------------
// WebDriver

namespace {

// Binding to port 0 makes the kernel pick a free loopback port. The socket is closed right away,
// leaving the port for the driver to bind.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// curl write callback that appends the body to a string; returning the full byte count lets the
// transfer go on.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Returns the parsed answer, or null with transport_error set. A body that is not JSON parses to a
// discarded value instead of throwing.
nlohmann::json WebDriver::raw_request(const std::string& method, const std::string& path, const nlohmann::json* body,
                                      std::chrono::seconds limit, std::string& transport_error) {
  CURL* curl = curl_easy_init();
  std::string response;
  std::string url = base_ + path;
  std::string payload = body ? body->dump() : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(limit).count()));
  // Keeps curl from using signals for its timeouts, which matters in a multithreaded test process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (body) {
    // Without a size, curl takes the string's length up to its terminating zero; payload lives
    // until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  transport_error.clear();
  if (code != CURLE_OK) {
    transport_error = curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // Timeouts get this fixed wording because request recognises a late answer by its "no answer
      // within" prefix.
      transport_error = "no answer within " + std::to_string(limit.count()) + " s";
    }
    return nullptr;
  }
  return nlohmann::json::parse(response, nullptr, false);
}

nlohmann::json WebDriver::request(const std::string& method, const std::string& path, const nlohmann::json* body,
                                  std::chrono::seconds limit, Repeat repeat) {
  // The call's name without the session id: "WebDriver POST /execute/sync".
  std::string name = path;
  // Drops the session id from the call's name, so "/session/abc/execute/sync" becomes
  // "/execute/sync" and "/session/abc" becomes "/session".
  if (const std::size_t at = path.find('/', 9); path.starts_with("/session/")) {
    name = at == std::string::npos ? "/session" : path.substr(at);
  }
  const std::string call = "WebDriver " + method + " " + name;
  // Stays set on every early return; only a usable value clears it.
  failed_ = true;
  if (session_.empty()) {
    error_ = call + ": no session";
    // On failure the error text itself is returned as a JSON string, so callers must check
    // failed(), not the value.
    return error_;
  }
  std::string transport_error;
  nlohmann::json answer;
  // A call is repeated only if allowed, only while late, and at most kTries times.
  for (int tries = 1;; ++tries) {
    answer = raw_request(method, path, body, limit, transport_error);
    // A late answer of a call that may be repeated: ask again (the driver
    // answers one call at a time, so the late one is dealt with first).
    const bool late = transport_error.starts_with("no answer within") ||
                      (answer.is_object() && answer.contains("value") && answer["value"].is_object() &&
                       answer["value"].value("error", std::string()) == "timeout");
    if (!late || repeat == Repeat::no || tries == kTries) break;
  }
  if (!transport_error.empty()) {
    error_ = call + ": " + transport_error;
    return error_;
  }
  if (!answer.is_object() || !answer.contains("value")) {
    error_ = call + ": unreadable answer " + answer.dump();
    return error_;
  }
  const nlohmann::json& value = answer["value"];
  // The driver reports failures as an object with error and message inside value.
  if (value.is_object() && value.contains("error") && value["error"].is_string()) {
    error_ = call + ": " + value["error"].get<std::string>() + ": " + value.value("message", std::string());
    return error_;
  }
  failed_ = false;
  return value;
}

WebDriver::WebDriver(const std::string& program, const EnvMap& env) {
  const int port = free_port();
  base_ = "http://127.0.0.1:" + std::to_string(port);
  // The driver is given the test environment, and the program it launches runs under it.
  driver_.emplace(std::vector<std::string>{"WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port)},
                  env);
  // The driver's script timeout is kCallLimit, so a hanging execute_async fails instead of
  // blocking forever.
  const long script_limit_ms = std::chrono::milliseconds(kCallLimit).count();
  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}},
          {"timeouts", {{"script", script_limit_ms}}}}}}}};
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // The driver has no readiness signal: try until it listens (each refused
  // connection comes back at once).
  nlohmann::json answer;
  std::string transport_error;
  while (true) {
    answer = raw_request("POST", "/session", &capabilities, kStartLimit, transport_error);
    // A refused connection returns at once, so this retries every 20 ms until the driver listens
    // or the start limit passes.
    if (transport_error.empty() || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  if (!transport_error.empty()) {
    error_ = "WebDriver POST /session: " + transport_error;
    return;
  }
  if (!(answer.is_object() && answer.contains("value") && answer["value"].contains("sessionId"))) {
    error_ = "WebDriver POST /session: " + answer.dump();
    return;
  }
  session_ = answer["value"]["sessionId"].get<std::string>();
  // The page gets the same deadline. If it never becomes ready, the session is closed and error_
  // keeps the last cause.
  if (!wait_for_page(deadline)) {
    const std::string why = error_;
    quit();
    error_ = "the page did not become ready: " + why;
  }
}

bool WebDriver::wait_for_page(std::chrono::steady_clock::time_point deadline) {
  // The session starts before the first page has loaded; a script run while
  // the page is still being replaced fails, so each failure is tried again
  // until the page answers or the time is up.
  const std::string script =
      "const done = arguments[0];"
      "const ready = () => document.readyState === 'complete' && !!window.__OVLEN_INTERNALS__;"
      "if (ready()) { done(location.href); } else {"
      "  window.addEventListener('load', () => done(ready() ? location.href : 'not ready'), {once: true}); }";
  while (std::chrono::steady_clock::now() < deadline) {
    nlohmann::json href = execute_async(script);
    if (href.is_string() && href.get<std::string>().starts_with("ovlen://localhost/")) {
      // Clears the errors left by earlier failed tries.
      error_.clear();
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

WebDriver::~WebDriver() {
  // Closes the session before stopping the driver.
  quit();
  if (driver_) driver_->terminate();
}

void WebDriver::quit() {
  if (session_.empty()) return;
  // The session id is cleared even if the DELETE fails, so quit runs at most once.
  request("DELETE", "/session/" + session_, nullptr, kCallLimit);
  session_.clear();
}

nlohmann::json WebDriver::execute_async(const std::string& script, std::chrono::seconds limit) {
  nlohmann::json body = {{"script", script}, {"args", nlohmann::json::array()}};
  return request("POST", "/session/" + session_ + "/execute/async", &body, limit);
}

nlohmann::json WebDriver::execute(const std::string& script, std::chrono::seconds limit) {
  nlohmann::json body = {{"script", script}, {"args", nlohmann::json::array()}};
  return request("POST", "/session/" + session_ + "/execute/sync", &body, limit);
}

nlohmann::json WebDriver::window_rect() {
  return request("GET", "/session/" + session_ + "/window/rect", nullptr, kCallLimit, Repeat::when_late);
}

nlohmann::json WebDriver::set_window_rect(int width, int height) {
  nlohmann::json body = {{"width", width}, {"height", height}};
  return request("POST", "/session/" + session_ + "/window/rect", &body, kCallLimit, Repeat::when_late);
}

std::string WebDriver::screenshot_png() {
  // WebKit answers a screenshot after the page's next drawing; a page that has
  // nothing left to draw (a still screen) may never give one, and the driver
  // then holds every later call too. So while the screenshot is taken the page
  // keeps drawing: a transparent pixel changes its (transparent) colour every
  // frame, which leaves the image as it is.
  const std::string keep_drawing =
      "const done = arguments[0];"
      "if (!window.__e2eDrawing) {"
      "  const pixel = document.createElement('div');"
      "  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';"
      "  document.documentElement.appendChild(pixel);"
      "  let odd = false;"
      "  const tick = () => { odd = !odd; pixel.style.backgroundColor = odd ? 'rgba(0,0,1,0)' : 'rgba(0,0,0,0)';"
      "                       window.__e2eDrawing.frame = requestAnimationFrame(tick); };"
      "  window.__e2eDrawing = {pixel};"
      "  tick();"
      "}"
      "requestAnimationFrame(() => done(true));";
  const std::string stop_drawing =
      "const drawing = window.__e2eDrawing; if (drawing) { cancelAnimationFrame(drawing.frame);"
      " drawing.pixel.remove(); delete window.__e2eDrawing; } return true;";
  std::string why;
  std::string png;
  // Each try restarts the drawing if it stopped, then asks for the image.
  for (int tries = 1; tries <= kTries && png.empty(); ++tries) {
    execute_async(keep_drawing);
    nlohmann::json value = request("GET", "/session/" + session_ + "/screenshot", nullptr, kCallLimit,
                                   Repeat::when_late);
    if (!failed() && value.is_string()) {
      std::string image = base64_decode(value.get<std::string>()).value_or("");
      // Keeps the bytes only if they begin with the PNG signature.
      if (image.starts_with("\x89PNG")) {
        png = std::move(image);
      } else {
        why = "WebDriver GET /screenshot: no PNG image (" + std::to_string(image.size()) + " bytes)";
      }
    } else {
      why = error_;
    }
  }
  // Drawing stops whether or not an image came.
  execute(stop_drawing);
  if (png.empty()) error_ = why + " after " + std::to_string(kTries) + " tries";
  return png;
}

namespace {
// The key under which WebDriver names an element.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
}  // namespace

std::string WebDriver::find_by(const std::string& strategy, const std::string& value) {
  nlohmann::json body = {{"using", strategy}, {"value", value}};
  nlohmann::json found = request("POST", "/session/" + session_ + "/element", &body, kCallLimit, Repeat::when_late);
  if (!found.is_object() || !found.contains(kElementKey) || !found[kElementKey].is_string()) {
    // Only a reply without an element id is reported here; a failed request keeps its own error.
    if (!failed()) error_ = "WebDriver POST /element: " + value + ": " + found.dump();
    return {};
  }
  return found[kElementKey].get<std::string>();
}

std::string WebDriver::find(const std::string& css) { return find_by("css selector", css); }

std::string WebDriver::find_xpath(const std::string& xpath) { return find_by("xpath", xpath); }

bool WebDriver::type(const std::string& element, const std::string& text) {
  nlohmann::json body = {{"text", text}};
  nlohmann::json answer = request("POST", "/session/" + session_ + "/element/" + element + "/value", &body, kCallLimit);
  // WebDriver answers a successful element command with a null value.
  return answer.is_null();
}

bool WebDriver::click(const std::string& element) {
  nlohmann::json body = nlohmann::json::object();
  nlohmann::json answer = request("POST", "/session/" + session_ + "/element/" + element + "/click", &body, kCallLimit);
  return answer.is_null();
}

CallResult call(WebDriver& driver, const std::string& command, const nlohmann::json& args) {
  // Both the command and the JSON text of args become JS string literals, so the bridge receives
  // args as a JSON string; {"a":1} reaches it as "{\"a\":1}". A rejected promise returns
  // "transport: ...", which fails to parse and lands in bad envelope.
  const std::string script = "const done = arguments[0];"
                             "window.__OVLEN_INTERNALS__.postMessage(" +
                             nlohmann::json(command).dump() + ", " + nlohmann::json(args.dump()).dump() +
                             ").then(done, (e) => done('transport: ' + e));";
  nlohmann::json envelope_text = driver.execute_async(script);
  CallResult result;
  if (!envelope_text.is_string()) {
    result.error = "no envelope: " + envelope_text.dump();
    return result;
  }
  nlohmann::json envelope = nlohmann::json::parse(envelope_text.get<std::string>(), nullptr, false);
  // ok true gives the value. Otherwise a present error becomes the result's error.
  if (envelope.is_object() && envelope.value("ok", false)) {
    result.ok = true;
    result.value = envelope["value"];
  } else if (envelope.is_object() && envelope.contains("error")) {
    result.error = envelope["error"].get<std::string>();
  } else {
    result.error = "bad envelope: " + envelope_text.get<std::string>();
  }
  return result;
}

std::string wait_until(WebDriver& driver, const std::string& condition, const std::string& what) {
  // The condition runs inside try, so a throw counts as not yet. It is checked every 50 ms for
  // kPageWaitMs; on timeout, the answer carries the first 400 characters of the page's text with
  // white space collapsed.
  const std::string script = "const done = arguments[0];"
                             "const holds = () => { try { return !!(" +
                             condition + "); } catch (e) { return false; } };"
                             "const limit = Date.now() + " +
                             std::to_string(kPageWaitMs) +
                             ";"
                             "const look = () => {"
                             "  if (holds()) return done('reached');"
                             "  if (Date.now() > limit) return done('not within " +
                             std::to_string(kPageWaitMs / 1000) +
                             " s; the page shows: ' + document.body.innerText.replace(/\\s+/g, ' ').slice(0, 400));"
                             "  setTimeout(look, 50); };"
                             "look();";
  const nlohmann::json answer = driver.execute_async(script);
  // An empty string means the condition held.
  if (answer == "reached") return {};
  return "waiting for " + what + ": " + (answer.is_string() ? answer.get<std::string>() : answer.dump());
}

std::string wait_for(WebDriver& driver, const std::string& css, const std::string& what) {
  // The selector is JSON-quoted so it is a valid JS string literal.
  return wait_until(driver, "document.querySelector(" + nlohmann::json(css).dump() + ")", what + " (" + css + ")");
}

std::string act(WebDriver& driver, const std::string& css, const std::string& text) {
  const std::string element = driver.find(css);
  if (element.empty()) return "finding " + css + ": " + driver.error();
  // Empty text means click; any other text is typed into the element. The result is empty on
  // success, or a message naming the step and the driver's error.
  const bool done = text.empty() ? driver.click(element) : driver.type(element, text);
  return done ? std::string() : (text.empty() ? "clicking " : "typing into ") + css + ": " + driver.error();
}

}  // namespace ovlen::e2e
