// The local services program itself: started as a child with a state folder
// of its own, spoken to over HTTP on the addresses it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "local_services/update_site.hpp"
#include "platform/base64.hpp"
#include "platform/http.hpp"
#include "support/temp_dir.hpp"

// posix_spawn is given this, so the services program inherits the test's whole environment.
extern char** environ;

namespace ovlen::local {
namespace {

namespace fs = std::filesystem;

// A wait for the child's next line may take this long before the test gives
// up with a message (the child is then killed); it only guards against a hang.
constexpr int kLineLimitMs = 30000;

// One output stream of the child, read line by line.
class LineReader {
 public:
  // The reader takes ownership of the descriptor and closes it when destroyed.
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { ::close(fd_); }

  // The next line without its line feed; none at the end of the stream or
  // when none comes within the limit.
  std::optional<std::string> next() {
    for (;;) {
      // A line that is already buffered is returned before anything more is read, so several lines
      // from one read are handed out one at a time.
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd watch{fd_, POLLIN, 0};
      // Each poll waits up to kLineLimitMs, and an interrupted poll starts over with the full
      // limit.
      const int ready = ::poll(&watch, 1, kLineLimitMs);
      if (ready < 0 && errno == EINTR) continue;
      // A timeout, an error and the end of the stream all give nullopt, and any partial line left
      // without a line feed is dropped.
      if (ready <= 0) return std::nullopt;
      char piece[4096];
      const ssize_t n = ::read(fd_, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(piece, static_cast<std::size_t>(n));
    }
  }

  // The next line that starts with `prefix`, with the prefix taken off.
  std::optional<std::string> next_starting(const std::string& prefix) {
    // Lines that do not match are consumed and lost, so a later search cannot find them.
    while (std::optional<std::string> line = next()) {
      if (line->starts_with(prefix)) return line->substr(prefix.size());
    }
    return std::nullopt;
  }

 private:
  int fd_;
  std::string buffer_;
};

class ServicesProgram {
 public:
  // Both pipes are close-on-exec, so the child keeps only the duplicates on descriptors 1 and 2.
  // If a pipe cannot be made, pid_ stays -1 and the readers stay empty, which await_ready reports
  // as not started.
  explicit ServicesProgram(const std::string& state) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // `args` owns the strings whose buffers argv points to, so it must live until the spawn has
    // copied them.
    std::vector<std::string> args = {OVLEN_LOCAL_SERVICES, "--state", state};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, OVLEN_LOCAL_SERVICES, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends were closed just before, so a read sees end of stream once the child exits
    // instead of waiting on the parent's own copies.
    out_.emplace(out[0]);
    err_.emplace(err[0]);
  }

  // Any child still running is killed and reaped, so none outlives its test. stop() sets pid_ to
  // -1 so this is skipped.
  ~ServicesProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the standard output up to "ready"; the printed variables, or what
  // went wrong.
  ::testing::AssertionResult await_ready() {
    if (pid_ <= 0 || !out_) return ::testing::AssertionFailure() << "the program did not start";
    // Every line before "ready" must be NAME=value and is split at the first "=" into `vars`. For
    // example, "A=b=c" stores "b=c" under "A". Any other line fails at once.
    while (std::optional<std::string> line = out_->next()) {
      if (*line == "ready") return ::testing::AssertionSuccess();
      const std::size_t eq = line->find('=');
      if (eq == std::string::npos) return ::testing::AssertionFailure() << "unexpected line: " << *line;
      vars[line->substr(0, eq)] = line->substr(eq + 1);
    }
    // The stream ended, or no line arrived within the limit, before "ready".
    return ::testing::AssertionFailure() << "no \"ready\" line";
  }

  // sign_in and the report test read their lines from here.
  LineReader& err() { return *err_; }

  // Sends the signal and waits for the end: the exit status, -1 for a
  // signal's death.
  int stop(int signal_number) {
    ::kill(pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child that exits on its own returns its status, so 0 here shows the program handled the
    // signal and exited cleanly.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::map<std::string, std::string> vars;

 private:
  pid_t pid_ = -1;
  std::optional<LineReader> out_;
  std::optional<LineReader> err_;
};

struct Answer {
  long status = 0;
  std::string body;
  // An invalid body gives a discarded value instead of throwing, so the comparisons in the tests
  // fail rather than abort.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

Answer exchange(http::Method method, const std::string& url, const std::string& body = "") {
  http::Request request;
  request.method = method;
  request.url = url;
  request.body = body;
  // Redirects are not followed, so the status is the services program's own answer.
  request.max_redirects = 0;
  request.deadline = std::chrono::seconds(30);
  if (method == http::Method::post) request.headers.emplace_back("Content-Type", "text/plain;charset=utf-8");
  http::MemorySink sink;
  const http::Exchange done = http::perform(request, sink);
  // The status is 0 when no response head arrived, for example when the connection failed.
  return Answer{done.head ? done.head->status : 0, sink.data()};
}

Answer post(const std::string& url, const nlohmann::json& body) {
  return exchange(http::Method::post, url, body.dump());
}

class LocalServices : public ::testing::Test {
 protected:
  // The program is already started by the member initialisers, so SetUp only waits for its "ready"
  // line and fills vars.
  void SetUp() override { ASSERT_TRUE(program.await_ready()); }

  // Signs in by e-mail code, the code read from the program's standard error.
  std::string sign_in(const std::string& email) {
    const std::string api = program.vars["OVLEN_TEST_BACKEND_URL"];
    EXPECT_EQ(post(api, {{"action", "send_code"}, {"email", email}, {"lang", "en"}}).json()["ok"], true);
    // The program prints the code on standard error as "Sign-in code for <email>: <code>", and a
    // six-character code is expected.
    const std::optional<std::string> code = program.err().next_starting("Sign-in code for " + email + ": ");
    if (!code) {
      ADD_FAILURE() << "no sign-in code line on standard error";
      return {};
    }
    EXPECT_EQ(code->size(), 6u) << *code;
    const nlohmann::json verified =
        post(api, {{"action", "verify_code"}, {"email", email}, {"code", *code}, {"name", "Tester"}}).json();
    EXPECT_EQ(verified["ok"], true) << verified.dump();
    return verified.value("token", "");
  }

  // The declaration order matters: `state` is built from `dir`, and `program` starts with `state`,
  // so each needs the one before it.
  ovlen::test::TempDir dir;
  std::string state = dir / "state";
  ServicesProgram program{state};
};

TEST_F(LocalServices, PrintsTheAddressesOfItsParts) {
  const std::string& backend = program.vars["OVLEN_TEST_BACKEND_URL"];
  ASSERT_TRUE(backend.starts_with("http://127.0.0.1:") && backend.ends_with("/api")) << backend;
  const std::string origin = backend.substr(0, backend.size() - 4);
  EXPECT_EQ(program.vars["OVLEN_HUB_CATALOG"], origin + "/plugins/catalog.json");
  EXPECT_EQ(program.vars["OVLEN_TEST_GOOGLE_AUTH_URL"], origin + "/o/oauth2/v2/auth");
  EXPECT_EQ(program.vars["OVLEN_TEST_UPDATER_ENDPOINT"], origin + "/plugins/updates/hub-latest.json");
  EXPECT_FALSE(program.vars["OVLEN_TEST_UPDATER_PUBKEY"].empty());
  // Exactly these five variables are printed, and no others.
  EXPECT_EQ(program.vars.size(), 5u);
  EXPECT_EQ(exchange(http::Method::get, program.vars["OVLEN_HUB_CATALOG"]).status, 200);
  // Without a package there is no update.
  EXPECT_EQ(exchange(http::Method::get, program.vars["OVLEN_TEST_UPDATER_ENDPOINT"]).status, 204);
}

TEST_F(LocalServices, EmailCodeSignInWithTheCodeFromStandardError) {
  const std::string token = sign_in("user@example.com");
  ASSERT_FALSE(token.empty());
  const std::string api = program.vars["OVLEN_TEST_BACKEND_URL"];
  EXPECT_EQ(post(api, {{"action", "ping"}, {"email", "user@example.com"}, {"token", token}}).json()["ok"], true);
  // A wrong token is answered with the error "unknown".
  EXPECT_EQ(post(api, {{"action", "ping"}, {"email", "user@example.com"}, {"token", "x"}}).json()["error"], "unknown");
}

TEST_F(LocalServices, BugReportIsKeptWithItsScreenshotDecoded) {
  const std::string token = sign_in("user@example.com");
  ASSERT_FALSE(token.empty());
  const std::string api = program.vars["OVLEN_TEST_BACKEND_URL"];
  // The length 17 is given explicitly because the literal holds two NUL bytes: 8 signature bytes,
  // 2 NULs and 7 of " pixels".
  const std::string image("\x89PNG\r\n\x1a\n\0\0 pixels", 17);
  nlohmann::json report = {
      {"action", "report"},
      {"email", "user@example.com"},
      {"token", token},
      {"app", "Ovlen Hub"},
      {"version", ""},
      {"message", "The meter stops."},
      {"diag", "windows · x86_64 · Ovlen Hub 1.2.9"},
      {"platform", "windows"},
      // The page's file name never becomes a path.
      {"images",
       {{{"name", "../../away.png"}, {"mime", "image/png"}, {"data", base64_encode(image)}}, "not an image"}}};

  // Not signed in: refused, nothing kept.
  nlohmann::json stranger = report;
  stranger["token"] = "wrong";
  // The refused report must leave no file; the count of two entries below would otherwise fail.
  EXPECT_EQ(post(api, stranger).json()["error"], "unknown");

  const nlohmann::json answer = post(api, report).json();
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_TRUE(answer["id"].is_string());
  // The path of the kept report is read from this standard-error line.
  const std::optional<std::string> kept = program.err().next_starting("Bug report kept: ");
  ASSERT_TRUE(kept) << "no report line on standard error";
  const fs::path file = *kept;
  EXPECT_EQ(file.parent_path(), fs::path(state) / "reports");

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
  // The report must be readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  nlohmann::json expected = report;
  expected.erase("token");  // the one member not kept
  EXPECT_EQ(nlohmann::json::parse(ovlen::test::read_text(file)), expected);

  // The screenshot is kept next to the report as <report stem>-1.png, regardless of the name the
  // page sent.
  const fs::path screenshot = file.parent_path() / (file.stem().string() + "-1.png");
  EXPECT_EQ(ovlen::test::read_text(screenshot), image);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  // Only the report and one screenshot exist; the "not an image" entry leaves no file.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "away.png"));
  EXPECT_FALSE(fs::exists(state + "/away.png"));
}

TEST_F(LocalServices, AnswersNotFoundForWhatNoPartServes) {
  const std::string& backend = program.vars["OVLEN_TEST_BACKEND_URL"];
  const std::string origin = backend.substr(0, backend.size() - 4);
  EXPECT_EQ(exchange(http::Method::get, origin + "/nothing/here").status, 404);
  EXPECT_EQ(exchange(http::Method::get, backend).status, 404);  // the endpoint takes POST only
  // Through the whole program, a POST to the catalog address is answered 404.
  EXPECT_EQ(exchange(http::Method::post, origin + "/plugins/catalog.json", "{}").status, 404);
}

TEST(LocalServicesProgram, StopsWithExitZeroOnTermAndInt) {
  // Each signal gets a fresh folder and a fresh program, and the exit status must be 0 for both.
  for (const int signal_number : {SIGTERM, SIGINT}) {
    ovlen::test::TempDir dir;
    ServicesProgram program(dir / "state");
    ASSERT_TRUE(program.await_ready());
    EXPECT_EQ(program.stop(signal_number), 0) << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace ovlen::local
