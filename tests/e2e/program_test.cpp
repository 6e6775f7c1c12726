// The real program under a private X server.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "harness.hpp"

namespace ovlen::e2e {
namespace {


// How long a test waits for a state (a window mapped, a process ended) before
// it fails: long, for a loaded machine; only a fault reaches it.
constexpr std::chrono::milliseconds kStateLimit = 120s;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  Xvfb xvfb_;
  Profile profile_;
};

TEST(ProgramWithoutDisplay, EndsWithTheBuildFailure) {
  Profile profile;
  Child program({kProgram}, profile.env(""));
  auto code = program.wait(kStateLimit);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 101);
  EXPECT_NE(program.read_stderr().find("error while running Ovlen Hub: "), std::string::npos)
      << program.read_stderr();
}

TEST_F(Program, MainWindowPageAndBridge) {
  WebDriver driver(kProgram, profile_.env(xvfb_.display()));
  ASSERT_TRUE(driver.ok()) << driver.error();

  // The page comes from the embedded assets on the program's own origin; wait
  // until its script has mounted something.
  nlohmann::json mounted = driver.execute_async(
      "const done = arguments[0];"
      "const ready = () => { const r = document.getElementById('root'); return r && r.childElementCount > 0; };"
      "if (ready()) { done(true); } else {"
      "  const seen = new MutationObserver(() => { if (ready()) { seen.disconnect(); done(true); } });"
      "  seen.observe(document, {childList: true, subtree: true}); }");
  EXPECT_EQ(mounted, true);
  nlohmann::json page = driver.execute(
      "return [location.href, document.title, document.querySelector('script[type=module]').getAttribute('src'),"
      " document.getElementById('root').childElementCount, innerWidth, innerHeight,"
      " Object.keys(window).includes('__OVLEN_INTERNALS__')]");
  ASSERT_TRUE(page.is_array()) << page.dump();
  EXPECT_EQ(page[0], "ovlen://localhost/");
  EXPECT_EQ(page[1], "Ovlen Hub");
  EXPECT_TRUE(page[2].get<std::string>().starts_with("/assets/")) << page[2];
  EXPECT_GT(page[3].get<int>(), 0) << "the page mounted nothing";
  EXPECT_EQ(page[4], 1120);
  EXPECT_EQ(page[5], 720);
  EXPECT_EQ(page[6], false) << "the bridge object must not be enumerable";

  std::string png = driver.screenshot_png();
  EXPECT_EQ(png.substr(0, 4), "\x89PNG") << driver.error();
  std::ofstream(OVLEN_E2E_ARTIFACTS "/main-window.png", std::ios::binary) << png;

  // A program command and shell commands round-trip.
  CallResult cancel = call(driver, "account_cancel_google", nlohmann::json::object());
  EXPECT_TRUE(cancel.ok) << cancel.error;
  EXPECT_TRUE(cancel.value.is_null());
  CallResult rescan = call(driver, "hub_rescan", {{"source", "cache"}});
  ASSERT_TRUE(rescan.ok) << rescan.error;
  EXPECT_EQ(rescan.value["source"], "cache");
  EXPECT_EQ(rescan.value["os"], "windows");
  CallResult title = call(driver, "plugin:window|title", nlohmann::json::object());
  ASSERT_TRUE(title.ok) << title.error;
  EXPECT_EQ(title.value, "Ovlen Hub");
  CallResult maximized = call(driver, "plugin:window|is_maximized", nlohmann::json::object());
  ASSERT_TRUE(maximized.ok) << maximized.error;
  EXPECT_EQ(maximized.value, false);
  CallResult listen =
      call(driver, "plugin:event|listen", {{"event", "hub-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  ASSERT_TRUE(listen.ok) << listen.error;
  EXPECT_TRUE(listen.value.is_number_unsigned());
  CallResult unlisten = call(driver, "plugin:event|unlisten", {{"event", "hub-progress"}, {"eventId", listen.value}});
  EXPECT_TRUE(unlisten.ok) << unlisten.error;

  // An event reaches a listener's numbered callback with its payload intact.
  nlohmann::json event = driver.execute_async(
      "const done = arguments[0]; const bridge = window.__OVLEN_INTERNALS__;"
      "const handler = bridge.register((message) => done(JSON.stringify(message)));"
      "bridge.postMessage('plugin:event|listen', JSON.stringify({event: 'e2e-ping', target: {kind: 'Any'}, handler}))"
      ".then(() => bridge.postMessage('plugin:event|emit', JSON.stringify({event: 'e2e-ping',"
      "  payload: {id: 'x', phase: 'download', progress: 0.5, error: ''}})));");
  ASSERT_TRUE(event.is_string()) << event.dump();
  nlohmann::json message = nlohmann::json::parse(event.get<std::string>());
  EXPECT_EQ(message["event"], "e2e-ping");
  EXPECT_TRUE(message["id"].is_number_unsigned());
  EXPECT_EQ(nlohmann::ordered_json(message["payload"]).dump(), R"({"error":"","id":"x","phase":"download","progress":0.5})");
  EXPECT_NE(event.get<std::string>().find(R"("payload":{"id":"x","phase":"download","progress":0.5,"error":""})"),
            std::string::npos)
      << "member order must survive: " << event;

  // Refusals carry the exact texts.
  CallResult exit = call(driver, "plugin:process|exit", {{"code", 0}});
  EXPECT_FALSE(exit.ok);
  EXPECT_EQ(exit.error, "Command plugin:process|exit not allowed by ACL");
  CallResult set_title = call(driver, "plugin:window|set_title", {{"value", "x"}});
  EXPECT_EQ(set_title.error, "Command plugin:window|set_title not allowed by ACL");
  CallResult unknown = call(driver, "hub_Load", nlohmann::json::object());
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Command hub_Load not found");
  // Names are read whole: a NUL byte does not cut them; the empty name is no command.
  CallResult nul = call(driver, std::string("hub_rescan\0junk", 15), {{"source", "cache"}});
  EXPECT_EQ(nul.error, std::string("Command hub_rescan\0junk not found", 33));
  CallResult empty = call(driver, "", nlohmann::json::object());
  EXPECT_EQ(empty.error, "Command  not found");
  CallResult bad_args = call(driver, "hub_open", {{"id", 5}});
  EXPECT_EQ(bad_args.error, "invalid argument `id` of command `hub_open`: invalid type: integer `5`, expected a string");

  // The window keeps its minimum size.
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  std::vector<Window> windows = x.program_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(x.size(windows[0]), (std::pair{1120, 720}));
  EXPECT_EQ(x.min_size(windows[0]), (std::pair{900, 600}));
  nlohmann::json rect = driver.set_window_rect(500, 400);
  EXPECT_EQ(rect["width"], 900) << rect.dump();
  EXPECT_EQ(rect["height"], 600) << rect.dump();

  // Navigation away from the program's pages is refused.
  driver.execute("location.href = 'https://example.invalid/'; return 0;");
  EXPECT_EQ(driver.execute("return location.href"), "ovlen://localhost/");
}

TEST_F(Program, SecondStartHandsOverAndEndsWithoutAWindow) {
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  Child first({kProgram}, profile_.env(xvfb_.display()));
  auto window = x.wait_for_window(first.pid(), kStateLimit);
  ASSERT_TRUE(window) << first.read_stderr();

  x.clear_focus();
  Child second({kProgram, "--some-flag", "/tmp/a file.txt"}, profile_.env(xvfb_.display()));
  auto code = second.wait(kStateLimit);
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0) << second.read_stderr();
  EXPECT_EQ(x.program_windows().size(), 1u);
  EXPECT_TRUE(x.wait_for_focus(*window, kStateLimit)) << "the running window was not brought forward";
  EXPECT_FALSE(first.wait(0ms)) << "the running instance must go on";

  // Closing the window ends the program with exit code 0.
  x.request_close(*window);
  auto first_code = first.wait(kStateLimit);
  ASSERT_TRUE(first_code);
  EXPECT_EQ(*first_code, 0) << first.read_stderr();
}

// The guard is tried before the display: a second start hands over and ends
// with 0 even where it cannot open a display.
TEST_F(Program, SecondStartWithoutADisplayHandsOver) {
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  Child first({kProgram}, profile_.env(xvfb_.display()));
  auto window = x.wait_for_window(first.pid(), kStateLimit);
  ASSERT_TRUE(window) << first.read_stderr();

  x.clear_focus();
  Child second({kProgram}, profile_.env(""));
  auto code = second.wait(kStateLimit);
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0) << second.read_stderr();
  EXPECT_TRUE(x.wait_for_focus(*window, kStateLimit)) << "the running window was not brought forward";
  EXPECT_FALSE(first.wait(0ms)) << "the running instance must go on";
}

TEST_F(Program, RestartReleasesTheGuardAndStartsAgain) {
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  WebDriver driver(kProgram, profile_.env(xvfb_.display()));
  ASSERT_TRUE(driver.ok()) << driver.error();
  std::vector<Window> before = x.program_windows();
  ASSERT_EQ(before.size(), 1u);
  auto old_pid = x.window_pid(before[0]);
  ASSERT_TRUE(old_pid);
  int old_process = static_cast<int>(syscall(SYS_pidfd_open, *old_pid, 0));

  // The process ends during the call; the script hands its value back first
  // and posts the call from its next task. Whether WebDriver's answer still
  // gets out before the process ends does not matter: what counts are the
  // states that follow.
  driver.execute("setTimeout(() => window.__OVLEN_INTERNALS__.postMessage('plugin:process|restart', '{}'));"
                 " return true;");
  // The old process ends; a new one becomes the running instance and opens
  // its window (a second start would have handed over and shown nothing).
  pollfd ended{old_process, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 120000), 1) << "the old process did not end within 120 s";
  close(old_process);
  std::optional<Window> window;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!window && std::chrono::steady_clock::now() < deadline) {
    for (Window w : x.program_windows()) {
      auto pid = x.window_pid(w);
      if (pid && *pid != *old_pid) {
        window = x.wait_for_window(*pid, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now()));
      }
    }
    if (!window) x.wait_for_any_event(deadline);
  }
  ASSERT_TRUE(window) << "no window of a new instance was mapped within 120 s";
  auto new_pid = x.window_pid(*window);
  int new_process = static_cast<int>(syscall(SYS_pidfd_open, *new_pid, 0));
  x.request_close(*window);
  pollfd closed{new_process, POLLIN, 0};
  EXPECT_EQ(poll(&closed, 1, 120000), 1) << "the new instance did not end within 120 s of its window's close";
  close(new_process);
}

// A restart whose new process cannot start leaves this program running as
// the instance that later starts hand over to.
TEST_F(Program, FailedRestartKeepsTheGuard) {
  // A copy of the program that stops being executable once it runs.
  const std::string copy = profile_.root / "ovlen-hub";
  {
    std::ifstream in(kProgram, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  WebDriver driver(copy, profile_.env(xvfb_.display()));
  ASSERT_TRUE(driver.ok()) << driver.error();
  ASSERT_EQ(chmod(copy.c_str(), 0644), 0);

  CallResult restart = call(driver, "plugin:process|restart", nlohmann::json::object());
  EXPECT_FALSE(restart.ok);
  EXPECT_EQ(restart.error, "Permission denied (os error 13)");
  ASSERT_EQ(x.program_windows().size(), 1u);

  Child second({kProgram}, profile_.env(xvfb_.display()));
  auto code = second.wait(kStateLimit);
  ASSERT_TRUE(code) << "the later start did not hand over";
  EXPECT_EQ(*code, 0) << second.read_stderr();
  EXPECT_EQ(x.program_windows().size(), 1u);
}

// The window gets the program's icon once it is mapped.
TEST_F(Program, WindowGetsItsIcon) {
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  Child program({kProgram}, profile_.env(xvfb_.display()));
  auto window = x.wait_for_window(program.pid(), kStateLimit);
  ASSERT_TRUE(window) << program.read_stderr();
  EXPECT_EQ(x.wait_for_icon(*window, kStateLimit), (std::pair{32, 32}));
}

// The environment is changed only while the program has no other thread.
TEST_F(Program, EnvironmentUnchangedOnceThreadsRun) {
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  EnvMap env = profile_.env(xvfb_.display());
  env["LD_PRELOAD"] = OVLEN_ENV_WATCH;
  Child program({kProgram}, env);
  auto window = x.wait_for_window(program.pid(), kStateLimit);
  ASSERT_TRUE(window) << program.read_stderr();
  x.request_close(*window);
  auto code = program.wait(kStateLimit);
  ASSERT_TRUE(code) << "the program did not end when its window closed";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(program.read_stderr().find("env-watch:"), std::string::npos) << program.read_stderr();
}

TEST_F(Program, LocalStorageSurvivesARestart) {
  {
    WebDriver driver(kProgram, profile_.env(xvfb_.display()));
    ASSERT_TRUE(driver.ok()) << driver.error();
    EXPECT_EQ(driver.execute("localStorage.setItem('ovlen-hub-lang', 'en'); return localStorage.length > 0"), true);
    driver.quit();  // closes the window: the program ends
  }
  WebDriver driver(kProgram, profile_.env(xvfb_.display()));
  ASSERT_TRUE(driver.ok()) << driver.error();
  EXPECT_EQ(driver.execute("return localStorage.getItem('ovlen-hub-lang')"), "en");
}

}  // namespace
}  // namespace ovlen::e2e
