// Sign-in through the real program against the local account endpoint. Needs
// a build with OVLEN_TEST_ENDPOINT_OVERRIDES=ON (the program reads the
// endpoint addresses from the environment only then); skipped otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "build_config.hpp"
#include "harness.hpp"
#include "support/account_endpoint.hpp"

namespace ovlen::e2e {
namespace {

// Present only while the sign-in screen shows; kRack appears once the program is signed in.
const std::string kSignIn = ".login-wrap input[type=email]";
const std::string kRack = ".hub .rack";

class AccountProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::kTestEndpointOverrides) GTEST_SKIP() << "built without OVLEN_TEST_ENDPOINT_OVERRIDES";
    if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb did not start";
  }

  // The URL opener: the fake browser, or one that opens nothing.
  void opener(bool visits) {
    // With visits, xdg-open passes its arguments on to the fake browser. Without, it exits 0 and
    // opens nothing, so a browser sign-in is left waiting.
    const std::string script = visits ? std::string("#!/bin/sh\nexec '") + OVLEN_FAKE_BROWSER + "' \"$@\"\n"
                                      : std::string("#!/bin/sh\nexit 0\n");
    // Written into bin_, which env() puts first on PATH, so the program finds this xdg-open before
    // any other; the chmod makes it executable.
    const std::string path = bin_.write("xdg-open", script);
    ::chmod(path.c_str(), 0755);
  }

  EnvMap env() {
    EnvMap env = profile_.env(xvfb_.display());
    env["PATH"] = bin_.path() + ":" + env["PATH"];
    // APPDATA lies inside the profile, so what the program saves stays in this test's folders.
    // Each env() call gives the same folders, which lets a later start see an earlier start's
    // account.
    env["APPDATA"] = profile_.root / "appdata";
    // Both addresses point the program's requests at the local endpoint, which records them and
    // hands out the mailed codes.
    env["OVLEN_TEST_BACKEND_URL"] = endpoint_.url();
    env["OVLEN_TEST_GOOGLE_AUTH_URL"] = endpoint_.auth_url();
    return env;
  }

  Xvfb xvfb_;
  Profile profile_;
  test::TempDir bin_;
  test::AccountEndpoint endpoint_;
};

TEST_F(AccountProgram, EmailCodeSignInSurvivesARestartUntilTheCheckSaysUnknown) {
  opener(false);
  {
    WebDriver driver(kProgram, env());
    ASSERT_TRUE(driver.ok()) << driver.error();
    // A fresh profile has no account, so account_load answers null.
    CallResult none = call(driver, "account_load", nlohmann::json::object());
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null());
    CallResult sent = call(driver, "account_send_code", {{"email", " ann@example.com "}, {"lang", "en"}});
    ASSERT_TRUE(sent.ok) << sent.error;
    // The same address sent again at once is refused with cooldown. This shows the spaces around
    // the first address were dropped.
    CallResult again = call(driver, "account_send_code", {{"email", "ann@example.com"}, {"lang", "en"}});
    EXPECT_EQ(again.error, "cooldown");
    CallResult wrong = call(driver, "account_verify_code",
                            {{"email", "ann@example.com"}, {"code", "x"}, {"name", ""}, {"consent", true}});
    EXPECT_EQ(wrong.error, "code_wrong");
    // Uses the code the endpoint recorded as mailed. A wrong code just before is refused with
    // code_wrong and does not block this one.
    CallResult verified = call(driver, "account_verify_code",
                               {{"email", "ann@example.com"},
                                {"code", endpoint_.mailed_code("ann@example.com")},
                                {"name", "Ann"},
                                {"consent", true}});
    ASSERT_TRUE(verified.ok) << verified.error;
    EXPECT_EQ(verified.value["email"], "ann@example.com");
    EXPECT_EQ(verified.value["method"], "email");
    CallResult ping = call(driver, "account_ping", nlohmann::json::object());
    EXPECT_TRUE(ping.ok) << ping.error;
    // Ends this run before the next start, which reuses the same folders and should find the saved
    // account.
    driver.quit();
  }
  WebDriver driver(kProgram, env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  CallResult loaded = call(driver, "account_load", nlohmann::json::object());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.value["email"], "ann@example.com");
  // On the new start, still signed in, a bug report goes through and gets an id starting with r-.
  CallResult report = call(driver, "report_bug",
                           {{"product", "Ovlen Hub"}, {"version", ""}, {"message", "m"}, {"extra", ""},
                            {"images", nlohmann::json::array()}});
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_TRUE(report.value.get<std::string>().starts_with("r-"));

  // Once the endpoint forgets the user, the next ping answers signed_out and the saved account is
  // gone.
  endpoint_.forget_user("ann@example.com");
  CallResult ping = call(driver, "account_ping", nlohmann::json::object());
  EXPECT_EQ(ping.error, "signed_out");
  CallResult gone = call(driver, "account_load", nlohmann::json::object());
  EXPECT_TRUE(gone.value.is_null());
}

// The way a user signs in: the address typed on the sign-in screen, the code
// from the mail typed in, and the page moves on to the rack. The next start
// finds the account; once the endpoint no longer knows it, a start returns to
// the sign-in screen.
TEST_F(AccountProgram, ThePageSignsInWithAnEmailCodeUntilTheAccountIsUnknown) {
  opener(false);
  {
    WebDriver driver(kProgram, env());
    ASSERT_TRUE(driver.ok()) << driver.error();
    ASSERT_EQ(wait_for(driver, kSignIn, "the sign-in screen"), "");
    ASSERT_EQ(act(driver, kSignIn, "ann@example.com"), "");
    // The :not([disabled]) makes the wait also cover the button becoming enabled, not just
    // appearing.
    const std::string send = ".login-wrap button.btn-accent.login-wide:not([disabled])";
    ASSERT_EQ(wait_for(driver, send, "the send button to be enabled"), "");
    ASSERT_EQ(act(driver, send), "");
    ASSERT_EQ(wait_for(driver, ".login-wrap input.login-code", "the code field"), "");
    const std::string code = endpoint_.mailed_code("ann@example.com");
    // The mailed code is six characters.
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(act(driver, ".login-wrap input.login-code", code), "");
    const std::string confirm = ".login-wrap button.btn-primary.login-wide:not([disabled])";
    ASSERT_EQ(wait_for(driver, confirm, "the confirm button to be enabled"), "");
    ASSERT_EQ(act(driver, confirm), "");
    ASSERT_EQ(wait_for(driver, kRack, "the rack after signing in"), "");
    EXPECT_EQ(driver.execute("return document.querySelector('.login-wrap') === null;"), true);
    // The endpoint saw exactly one verify_code, carrying the typed address and code.
    const std::vector<nlohmann::json> verified = endpoint_.received("verify_code");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].value("email", ""), "ann@example.com");
    EXPECT_EQ(verified[0].value("code", ""), code);
    driver.quit();
  }
  {
    // A new start with the same folders: the saved account, no sign-in.
    WebDriver driver(kProgram, env());
    ASSERT_TRUE(driver.ok()) << driver.error();
    ASSERT_EQ(wait_for(driver, kRack, "the rack on a start with an account"), "");
    EXPECT_EQ(driver.execute("return document.querySelector('.login-wrap') === null;"), true);
    // Still only the first start's send_code: this start never asked for a code.
    EXPECT_EQ(endpoint_.received("send_code").size(), 1u);
    driver.quit();
  }
  endpoint_.forget_user("ann@example.com");
  WebDriver driver(kProgram, env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  // On this start the account check, a ping asserted below, met an unknown user, so the page fell
  // back to sign-in.
  ASSERT_EQ(wait_for(driver, kSignIn, "the sign-in screen after the check said unknown"), "");
  CallResult gone = call(driver, "account_load", nlohmann::json::object());
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_TRUE(gone.value.is_null());
  EXPECT_FALSE(endpoint_.received("ping").empty());
}

TEST_F(AccountProgram, BrowserSignInThroughTheLoopbackRedirect) {
  opener(true);
  WebDriver driver(kProgram, env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  // The fake browser completes the sign-in. The account returned is the endpoint's google_email
  // with method google, and logging out afterwards clears it.
  CallResult signed_in = call(driver, "account_google_login", {{"consent", false}});
  ASSERT_TRUE(signed_in.ok) << signed_in.error;
  EXPECT_EQ(signed_in.value["email"], endpoint_.google_email);
  EXPECT_EQ(signed_in.value["method"], "google");
  CallResult loaded = call(driver, "account_load", nlohmann::json::object());
  EXPECT_EQ(loaded.value["email"], endpoint_.google_email);
  CallResult logout = call(driver, "account_logout", nlohmann::json::object());
  EXPECT_TRUE(logout.ok) << logout.error;
  EXPECT_TRUE(call(driver, "account_load", nlohmann::json::object()).value.is_null());
}

TEST_F(AccountProgram, CancelDuringTheWait) {
  opener(false);  // the browser never comes back
  WebDriver driver(kProgram, env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  // Cancel is pressed repeatedly until the sign-in answers: the first presses
  // may come before the sign-in has started (and cleared the flag).
  nlohmann::json answer = driver.execute_async(
      "const done = arguments[0]; const bridge = window.__OVLEN_INTERNALS__;"
      "const press = setInterval(() => bridge.postMessage('account_cancel_google', '{}'), 200);"
      "bridge.postMessage('account_google_login', JSON.stringify({consent: true}))"
      "  .then((envelope) => { clearInterval(press); done(envelope); });");
  // The driver hands back the envelope as the raw JSON text the bridge answered.
  ASSERT_TRUE(answer.is_string()) << answer.dump();
  EXPECT_EQ(answer.get<std::string>(), R"({"ok":false,"error":"cancelled"})");
}

}  // namespace
}  // namespace ovlen::e2e
