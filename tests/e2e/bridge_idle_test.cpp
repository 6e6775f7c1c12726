// Answers that come after the bridge has been idle for a while: a slow account
// endpoint (or a browser sign-in that takes its time) leaves the page's call
// waiting with nothing else crossing the bridge; its answer, and every call
// after it, must still arrive, once each, and the program must live on. Needs
// a build with OVLEN_TEST_ENDPOINT_OVERRIDES=ON; skipped otherwise.
#include <gtest/gtest.h>

#include <fstream>

#include "build_config.hpp"
#include "harness.hpp"
#include "support/account_endpoint.hpp"

namespace ovlen::e2e {
namespace {


// How long the endpoint keeps each report back: the bridge is silent for at
// least that long before the answer comes. A round does not always bring a
// fault out, hence several.
constexpr std::chrono::seconds kIdle{13};
constexpr int kRounds = 5;

// One round in the page: a bug report with a screenshot-sized image, which the
// endpoint answers kIdle later; once it is answered, a burst of calls, one of
// them with a 4 MB argument (a key that the command ignores). Calls back, once
// every call has settled, with the report's envelope and the burst's.
const std::string kRound = R"(
const done = arguments[0];
const bridge = window.__OVLEN_INTERNALS__;
const big = 4 << 20;
const call = (cmd, args) =>
  bridge.postMessage(cmd, JSON.stringify(args)).catch((error) => 'transport: ' + error);
const image = {name: 'screen.png', data: 'A'.repeat(big)};
call('report_bug', {product: 'Ovlen Hub', version: '', message: 'slow', extra: '', images: [image]}).then((report) =>
  Promise.all([
    call('account_load', {}),
    call('account_load', {padding: 'x'.repeat(big)}),
    call('plugin:window|title', {}),
    call('account_cancel_google', {}),
  ]).then((burst) => done({report, burst})));
)";

// "R", "S" and so on from /proc/<pid>/stat; empty once the process is gone.
std::string process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? std::string() : line.substr(close + 2, 1);
}

class BridgeAfterIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::kTestEndpointOverrides) GTEST_SKIP() << "built without OVLEN_TEST_ENDPOINT_OVERRIDES";
    if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb did not start";
  }

  EnvMap env() {
    EnvMap env = profile_.env(xvfb_.display());
    env["APPDATA"] = profile_.root / "appdata";
    env["OVLEN_TEST_BACKEND_URL"] = endpoint_.url();
    env["OVLEN_TEST_GOOGLE_AUTH_URL"] = endpoint_.auth_url();
    return env;
  }

  Xvfb xvfb_;
  Profile profile_;
  test::AccountEndpoint endpoint_;
};

TEST_F(BridgeAfterIdle, LateAnswersAndTheCallsAfterThemArriveOnceEach) {
  WebDriver driver(kProgram, env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  XClient x(xvfb_.display());
  ASSERT_TRUE(x.ok());
  const std::vector<Window> windows = x.program_windows();
  ASSERT_EQ(windows.size(), 1u);
  const std::optional<pid_t> pid = x.window_pid(windows[0]);
  ASSERT_TRUE(pid);

  // Signed in through the bridge (a report needs an account); the page stays
  // on its sign-in screen and calls nothing more on its own.
  nlohmann::json shown = driver.execute_async(
      "const done = arguments[0]; const limit = Date.now() + 60000;"
      "const look = () => { if (document.querySelector('.login-wrap')) return done(true);"
      "  if (Date.now() > limit) return done(false); setTimeout(look, 50); }; look();");
  ASSERT_EQ(shown, true);
  CallResult sent = call(driver, "account_send_code", {{"email", "ann@example.com"}, {"lang", "en"}});
  ASSERT_TRUE(sent.ok) << sent.error;
  CallResult verified = call(driver, "account_verify_code",
                             {{"email", "ann@example.com"},
                              {"code", endpoint_.mailed_code("ann@example.com")},
                              {"name", "Ann"},
                              {"consent", true}});
  ASSERT_TRUE(verified.ok) << verified.error;

  test::Reply slow = test::Reply::text(R"({"ok":true,"id":"r-1"})");
  slow.head_delay = kIdle;
  endpoint_.script(slow);
  auto answer = [](const nlohmann::json& value) { return nlohmann::json{{"ok", true}, {"value", value}}; };
  const nlohmann::json expected_burst = nlohmann::json::array(
      {answer(verified.value), answer(verified.value), answer("Ovlen Hub"), answer(nullptr)});
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto started = std::chrono::steady_clock::now();
    nlohmann::json result = driver.execute_async(kRound);
    const std::string state = process_state(*pid);
    ASSERT_TRUE(!state.empty() && state != "Z") << "the program has ended; WebDriver said: " << result.dump();
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_GE(std::chrono::steady_clock::now() - started, kIdle);
    EXPECT_EQ(result["report"], R"({"ok":true,"value":"r-1"})");
    nlohmann::json burst = nlohmann::json::array();
    for (const auto& envelope : result["burst"]) {
      burst.push_back(nlohmann::json::parse(envelope.is_string() ? envelope.get<std::string>() : "", nullptr, false));
    }
    EXPECT_EQ(burst, expected_burst) << result["burst"].dump();
    EXPECT_EQ(endpoint_.raw_requests().size(), static_cast<std::size_t>(2 + round));  // the sign-in's two, the reports
  }
}

}  // namespace
}  // namespace ovlen::e2e
