// What the end-to-end tests need to run the real program: a private X server,
// child processes with their own environment, the X windows of the program,
// and a WebDriver client that drives its page through WebKitWebDriver.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace ovlen::e2e {

using namespace std::chrono_literals;

// The environment of a child: only what is listed here.
using EnvMap = std::map<std::string, std::string>;

class Child {
 public:
  // Where the child's standard output goes.
  enum class Output { discard, keep };
  // One of the child's two output streams.
  enum class Stream { out, err };

  Child() = default;
  // Starts `argv` with `env`; standard error is kept (read_stderr), standard
  // output goes to /dev/null unless `output` keeps it (read_stdout).
  Child(const std::vector<std::string>& argv, const EnvMap& env, Output output = Output::discard);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal when killed), or none when it still runs
  // after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string read_stderr();  // what it wrote so far (after it ended: all)
  std::string read_stdout();  // likewise; empty unless the output is kept
  // Waits until `done` holds for all the stream has carried so far; false
  // when the stream ends or `limit` passes first.
  bool wait_for_output(Stream stream, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds limit);
  void terminate();  // SIGTERM, then waits

 private:
  // Reads what `fd` holds now into `text`; false once the stream has ended.
  static bool drain(int fd, std::string& text);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stderr_fd_ = -1;
  int stdout_fd_ = -1;
  std::string stderr_;
  std::string stdout_;
  std::optional<int> exit_code_;
};

// A private X server (display chosen by the server itself).
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t server_pid_ = -1;
  std::string display_;
};

// One isolated user: its own runtime, data, config and home folders.
struct Profile {
  test::TempDir root;
  std::string run_dir, data_dir, config_dir, home_dir;
  Profile();
  // The environment of a program started for this user on `display`
  // (empty: no display at all).
  EnvMap env(const std::string& display) const;
};

// The X side of the program's windows.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  bool ok() const { return display_ != nullptr; }

  // Top-level windows titled "Ovlen Hub" (mapped or not).
  std::vector<Window> program_windows();
  // Waits for a viewable top-level "Ovlen Hub" window of process `pid`.
  std::optional<Window> wait_for_window(pid_t pid, std::chrono::milliseconds limit);
  std::optional<pid_t> window_pid(Window window);
  // Waits for the window's icon (_NET_WM_ICON); the size of its first image.
  std::optional<std::pair<int, int>> wait_for_icon(Window window, std::chrono::milliseconds limit);
  // Minimum size of the window's WM_NORMAL_HINTS, when it has one.
  std::optional<std::pair<int, int>> min_size(Window window);
  std::pair<int, int> size(Window window);
  // Asks the window to close the way a window manager does.
  void request_close(Window window);
  // Waits for any X event (or the deadline); false at the deadline.
  bool wait_for_any_event(std::chrono::steady_clock::time_point deadline) { return wait_for_event(deadline); }
  // Moves the keyboard focus away from every window.
  void clear_focus();
  // Waits until the focus is on `window` (or one of its children).
  bool wait_for_focus(Window window, std::chrono::milliseconds limit);

 private:
  bool wait_for_event(std::chrono::steady_clock::time_point deadline);
  Display* display_ = nullptr;
};

// A WebDriver session on the program, through WebKitWebDriver.
//
// Every call has its own time limit (CI is a loaded machine: generous, but
// never unbounded). Calls that can be repeated without effect (reading the
// window, a screenshot, finding an element, setting the window's size) are
// tried again when WebKit answers late or not at all, up to kTries times; a
// screenshot also when WebKit had no image. WebKit answers a screenshot after
// the page's next drawing, so the page keeps drawing while one is taken. A call that fails answers a string that says which call failed and
// why ("WebDriver POST /execute/sync: ..."), which is also kept as error();
// ok() is true once the session has started and its page is ready.
class WebDriver {
 public:
  static constexpr std::chrono::seconds kCallLimit{90};
  static constexpr std::chrono::seconds kStartLimit{120};
  static constexpr int kTries = 3;

  WebDriver(const std::string& program, const EnvMap& env);
  ~WebDriver();
  bool ok() const { return !session_.empty(); }
  const std::string& error() const { return error_; }

  // Runs an asynchronous script (`arguments[0]` is the callback) and returns
  // the value it called back with.
  nlohmann::json execute_async(const std::string& script, std::chrono::seconds limit = kCallLimit);
  nlohmann::json execute(const std::string& script, std::chrono::seconds limit = kCallLimit);
  nlohmann::json window_rect();
  nlohmann::json set_window_rect(int width, int height);
  // The window's PNG image, or empty (error() then says why).
  std::string screenshot_png();
  // The first element matching the CSS selector (its WebDriver id), or empty
  // when there is none; error() then says why.
  std::string find(const std::string& css);
  // The same for an XPath expression (to find an element by its text).
  std::string find_xpath(const std::string& xpath);
  // Types `text` into the element key by key, as a user would; false (and
  // error()) when WebDriver refused.
  bool type(const std::string& element, const std::string& text);
  // Clicks the element with the pointer; false (and error()) when refused.
  bool click(const std::string& element);
  // Ends the session: WebDriver closes the window.
  void quit();

 private:
  // Waits until the page has loaded and the bridge object exists.
  bool wait_for_page(std::chrono::steady_clock::time_point deadline);
  // The "value" of WebDriver's answer, or the failure text (see above);
  // failed() tells the two apart. A call that may be repeated is tried again
  // (see above) when it found no answer within `limit`.
  enum class Repeat { no, when_late };
  nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json* body,
                         std::chrono::seconds limit, Repeat repeat = Repeat::no);
  bool failed() const { return failed_; }
  nlohmann::json raw_request(const std::string& method, const std::string& path, const nlohmann::json* body,
                             std::chrono::seconds limit, std::string& transport_error);
  std::optional<Child> driver_;
  std::string base_;
  std::string session_;
  std::string error_;
  bool failed_ = false;
  std::string find_by(const std::string& strategy, const std::string& value);
};

// The result of one bridge call: ok + value, or the error text.
struct CallResult {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

// Calls a command through the page's bridge object.
CallResult call(WebDriver& driver, const std::string& command, const nlohmann::json& args);

// The program under test.
inline const std::string kProgram = OVLEN_HUB_PROGRAM;

// A state of the page is waited for this long (the WebDriver call's own limit
// is above it).
inline constexpr int kPageWaitMs = 60000;

// Waits in the page until the expression `condition` is true; empty when it
// is, else what went wrong with the start of the page's text. The page polls
// on its own; the WebDriver call has its own limit above the page's.
std::string wait_until(WebDriver& driver, const std::string& condition, const std::string& what);
// The same until an element matches `css`.
std::string wait_for(WebDriver& driver, const std::string& css, const std::string& what);
// Clicks the element found by `css` (or types `text` into it); empty when
// done, else what went wrong.
std::string act(WebDriver& driver, const std::string& css, const std::string& text = {});

}  // namespace ovlen::e2e
