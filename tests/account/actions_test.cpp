/*
 * Tests the account commands against a local fake endpoint and a fake browser, with APPDATA
 * pointing at a temporary folder where the account and online-marker files are written. Each test
 * starts from the fixture's AccountApp, whose backend and Google addresses point at the endpoint
 * and whose open_browser hands URLs to the fake browser. Tests change open_browser or script the
 * endpoint's replies to drive failures, then check what was sent, what was saved and which error
 * text came back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "account/account.hpp"
#include "account/actions.hpp"
#include "account/redirect.hpp"
#include "account/store.hpp"
#include "support/account_endpoint.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::account {
namespace {

using test::AccountEndpoint;
using test::FakeBrowser;
using test::read_text;
using test::Reply;
using test::TempDir;

struct Commands : ::testing::Test {
  TempDir dir;
  MapEnv env{{"APPDATA", dir.path()}};
  AccountEndpoint endpoint;
  FakeBrowser browser;
  // Built by a lambda called at once, so the app can refer to the env, endpoint and browser
  // members, which are declared above it and so are initialised first.
  AccountApp app = [this] {
    AccountApp a;
    a.env = &env;
    a.version = "1.2.9";
    a.backend_url = endpoint.url();
    a.google_auth_url = endpoint.auth_url();
    a.google_client_id = "client.apps";
    a.open_browser = [this](std::string_view url) -> Status {
      browser.open(url);
      return {};
    };
    a.backend_deadline = std::chrono::seconds(10);
    a.redirect_limits = {std::chrono::seconds(60), std::chrono::milliseconds(10), std::chrono::milliseconds(500)};
    return a;
  }();

  // Both files sit in one fixed folder under the APPDATA directory.
  std::string account_file() const { return dir / "DuvazorErazo/account.json"; }
  std::string marker_file() const { return dir / "DuvazorErazo/online.json"; }

  // Signs in by e-mail code through the endpoint.
  Account sign_in(const std::string& email) {
    EXPECT_TRUE(account_send_code(app, email, "en").ok());
    // The code is taken from the endpoint, which records what it mailed.
    Result<std::string> answer = account_verify_code(app, email, endpoint.mailed_code(email), "Name", true);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return *load_account(app);
  }
};

TEST_F(Commands, EmailCodeSignIn) {
  // The address is sent trimmed of outer whitespace with its case kept, while the language text is
  // sent exactly as given, spaces included.
  ASSERT_TRUE(account_send_code(app, "  Ann@Example.com\n", " vi ").ok());
  auto sent = endpoint.received("send_code");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["email"], "Ann@Example.com");
  EXPECT_EQ(sent[0]["lang"], " vi ");
  EXPECT_EQ(sent[0]["app"], "Ovlen Hub");
  // A second request for the same address within the endpoint's cooldown is refused, and sending a
  // code alone saves no account.
  EXPECT_EQ(account_send_code(app, "Ann@Example.com", "vi").error(), "cooldown");
  EXPECT_FALSE(std::filesystem::exists(account_file()));

  EXPECT_EQ(account_verify_code(app, "Ann@Example.com", "000000x", "", false).error(), "code_wrong");
  const std::string code = endpoint.mailed_code("Ann@Example.com");
  // The code and the name are trimmed only at their ends: the double space inside the name
  // survives on the wire and in the saved account.
  Result<std::string> answer = account_verify_code(app, " Ann@Example.com ", code + " ", " Ann  Lee ", false);
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto verified = endpoint.received("verify_code").back();
  EXPECT_EQ(verified["code"], code);
  EXPECT_EQ(verified["name"], "Ann  Lee");
  EXPECT_EQ(verified["consent"], false);

  const Account saved = *load_account(app);
  EXPECT_EQ(saved.email, "Ann@Example.com");
  EXPECT_EQ(saved.name, "Ann  Lee");
  EXPECT_EQ(saved.method, "email");
  EXPECT_FALSE(saved.token.empty());
  // The command answers with the saved account in serialized form, and the online marker records
  // the address.
  EXPECT_EQ(*answer, serialize_account(saved));
  EXPECT_NE(read_text(marker_file()).find("\"email\":\"Ann@Example.com\""), std::string::npos);
}

TEST_F(Commands, CodeRefusalsSaveNothing) {
  ASSERT_TRUE(account_send_code(app, "b@example.com", "en").ok());
  // Four wrong codes answer code_wrong; the fifth answers too_many, and after that even the mailed
  // code is refused until a new code is sent.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(account_verify_code(app, "b@example.com", "x", "", true).error(), "code_wrong");
  EXPECT_EQ(account_verify_code(app, "b@example.com", "x", "", true).error(), "too_many");
  EXPECT_EQ(account_verify_code(app, "b@example.com", endpoint.mailed_code("b@example.com"), "", true).error(),
            "too_many");
  endpoint.end_cooldown("b@example.com");
  ASSERT_TRUE(account_send_code(app, "b@example.com", "en").ok());
  endpoint.expire_code("b@example.com");
  EXPECT_EQ(account_verify_code(app, "b@example.com", endpoint.mailed_code("b@example.com"), "", true).error(),
            "code_expired");
  EXPECT_EQ(account_send_code(app, "   ", "en").error(), "bad_email");
  // A blank address trims to empty and is still sent to the endpoint, which refuses it.
  EXPECT_EQ(endpoint.received("send_code").back()["email"], "");
  EXPECT_FALSE(std::filesystem::exists(account_file()));
}

TEST_F(Commands, UnusableSignInRepliesSaveNothing) {
  // Replies that say ok but give no usable address, replies that say not ok without an error, and
  // replies that are not JSON all map to the generic "server" error.
  for (const char* body : {R"({"ok":true})", R"({"ok":true,"email":""})", R"({"ok":true,"email":5})",
                           R"({"ok":false})", "<html></html>"}) {
    endpoint.script(Reply::text(body));
    EXPECT_EQ(account_verify_code(app, "a@b.c", "1", "", true).error(), "server") << body;
  }
  // An error field that is present but empty is passed through as the empty text and is not
  // replaced by "server".
  endpoint.script(Reply::text(R"({"ok":false,"error":""})"));
  Result<std::string> empty = account_verify_code(app, "a@b.c", "1", "", true);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "");
  EXPECT_FALSE(std::filesystem::exists(account_file()));
}

TEST_F(Commands, PingRenewsTheMarkerOrSignsOut) {
  EXPECT_TRUE(account_ping(app).ok());  // nobody signed in: nothing sent
  EXPECT_TRUE(endpoint.received("ping").empty());
  EXPECT_FALSE(std::filesystem::exists(marker_file()));

  const Account account = sign_in("c@example.com");
  ASSERT_TRUE(account_ping(app).ok());
  auto ping = endpoint.received("ping").back();
  EXPECT_EQ(ping["email"], "c@example.com");
  EXPECT_EQ(ping["token"], account.token);

  // Errors other than exactly "unknown" change nothing.
  const std::string marker = read_text(marker_file());
  for (const char* body : {R"({"ok":false,"error":"Unknown"})", R"({"ok":false,"error":"unknown "})",
                           R"({"ok":false,"error":""})", "<html>"}) {
    endpoint.script(Reply::text(body));
    EXPECT_TRUE(account_ping(app).ok()) << body;
  }
  endpoint.clear_script();
  EXPECT_EQ(read_text(marker_file()), marker);
  EXPECT_EQ(load_account(app), account);

  // Once the endpoint no longer knows the user, ping fails with signed_out, deletes the account
  // file and rewrites the marker with verified_at 0.
  endpoint.forget_user("c@example.com");
  Status pinged = account_ping(app);
  ASSERT_FALSE(pinged.ok());
  EXPECT_EQ(pinged.error(), "signed_out");
  EXPECT_FALSE(std::filesystem::exists(account_file()));
  EXPECT_EQ(read_text(marker_file()), R"({"email":"c@example.com","verified_at":0})");
}

TEST_F(Commands, ProfileNeedsAnAccountAndPassesTextsUnchanged) {
  EXPECT_EQ(account_profile(app, "a", "b", std::nullopt, "vi").error(), "not_signed_in");
  const Account account = sign_in("d@example.com");
  // Texts keep their spaces, and an absent third value is sent as an empty studio_clients.
  ASSERT_TRUE(account_profile(app, " producer ", "", std::nullopt, "en").ok());
  auto sent = endpoint.received("profile").back();
  EXPECT_EQ(sent["job"], " producer ");
  EXPECT_EQ(sent["source"], "");
  EXPECT_EQ(sent["studio_clients"], "");
  EXPECT_EQ(sent["token"], account.token);
  EXPECT_EQ(sent["version"], "1.2.9");
  endpoint.forget_user("d@example.com");
  // The endpoint's error text comes back as it is.
  EXPECT_EQ(account_profile(app, "a", "b", std::string("weekly"), "vi").error(), "unknown");
  EXPECT_TRUE(load_account(app).has_value());  // only the account check signs out
}

TEST_F(Commands, BugReportCarriesDiagAndImagesUnchanged) {
  EXPECT_EQ(report_bug(app, "Hub", "", "m", "", {}).error(), "not_signed_in");
  // With an empty log the diag is the system line alone; any non-empty log, even a single space,
  // follows it after a newline.
  EXPECT_EQ(report_diag(app, ""), "windows \xC2\xB7 x86_64 \xC2\xB7 Ovlen Hub 1.2.9");
  EXPECT_EQ(report_diag(app, " "), "windows \xC2\xB7 x86_64 \xC2\xB7 Ovlen Hub 1.2.9\n ");

  sign_in("e@example.com");
  // Images are arbitrary JSON values: an object, a string, a number and a nested object all pass
  // through.
  std::vector<nlohmann::ordered_json> images;
  images.push_back(nlohmann::ordered_json::parse(R"({"name":"a.png","mime":"image/png","data":"AAAA"})"));
  images.push_back("text");
  images.push_back(7);
  images.push_back(nlohmann::ordered_json::parse(R"({"z":{"y":1,"x":2}})"));
  Result<std::string> id = report_bug(app, "Synth One", "2.0", "It crashes", "log line", images);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_TRUE(id->starts_with("r-"));

  const std::string wire = endpoint.raw_requests().back().body;
  // The middle dots travel as UTF-8, not as escapes.
  EXPECT_TRUE(wire.starts_with("{\"action\":\"report\",\"app\":\"Synth One\",\"diag\":\"windows \xC2\xB7 x86_64 \xC2\xB7 "
                               "Ovlen Hub 1.2.9\\nlog line\",\"email\":\"e@example.com\",\"images\":"))
      << wire;
  // Object keys on the wire are sorted at every level, so "name" moves after "data" and "x" before
  // "y"; the top-level fields are in sorted order too.
  EXPECT_NE(wire.find(R"("images":[{"data":"AAAA","mime":"image/png","name":"a.png"},"text",7,{"z":{"x":2,"y":1}}],"message":"It crashes","platform":"windows","token":")"),
            std::string::npos)
      << wire;
  EXPECT_TRUE(wire.ends_with(R"(","version":"2.0"})")) << wire;

  // A reply whose id is not a text gives an empty id instead of a failure.
  endpoint.script(Reply::text(R"({"ok":true,"id":5})"));
  EXPECT_EQ(*report_bug(app, "Hub", "", "m", "", {}), "");
}

TEST_F(Commands, GoogleSignInEndToEnd) {
  sign_in_cancel.exchange(true);  // a cancel from before the call does not end it
  Result<std::string> answer = account_google_login(app, false);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(browser.loopback_reply(), signed_in_reply());

  const Account saved = *load_account(app);
  EXPECT_EQ(saved.email, endpoint.google_email);
  EXPECT_EQ(saved.method, "google");
  EXPECT_EQ(*answer, serialize_account(saved));
  auto sent = endpoint.received("google").back();
  EXPECT_EQ(sent["consent"], false);
  // The redirect goes to a loopback listener, and the verifier sent with the code is 64 characters
  // long.
  EXPECT_TRUE(sent["redirect_uri"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(sent["verifier"].get<std::string>().size(), 64u);

  const std::string url = browser.opened().at(0);
  // The browser URL carries the client id first and the percent-encoded loopback redirect next,
  // and asks for account selection at its end.
  EXPECT_TRUE(url.starts_with(endpoint.auth_url() + "?client_id=client.apps&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_TRUE(url.ends_with("&prompt=select_account"));
}

TEST_F(Commands, GoogleSignInFailuresSaveNothing) {
  // When consent is refused, the browser still gets the signed-in reply page while the command
  // answers cancelled.
  endpoint.refuse_consent(true);
  EXPECT_EQ(account_google_login(app, true).error(), "cancelled");
  EXPECT_EQ(browser.loopback_reply(), signed_in_reply());
  endpoint.refuse_consent(false);

  // A redirect with the wrong state and a redirect without a code both end as google_failed.
  FakeBrowser wrong(FakeBrowser::Mode::wrong_state);
  app.open_browser = [&](std::string_view url) -> Status {
    wrong.open(url);
    return {};
  };
  EXPECT_EQ(account_google_login(app, true).error(), "google_failed");

  FakeBrowser no_code(FakeBrowser::Mode::no_code);
  app.open_browser = [&](std::string_view url) -> Status {
    no_code.open(url);
    return {};
  };
  EXPECT_EQ(account_google_login(app, true).error(), "google_failed");

  std::string opened;
  app.open_browser = [&](std::string_view url) -> Status {
    opened = url;
    return fail("browser");
  };
  EXPECT_EQ(account_google_login(app, true).error(), "browser");
  // The listener is closed at once: its port refuses.
  const std::size_t at = opened.find("127.0.0.1%3A") + 12;
  const std::string port = opened.substr(at, opened.find('&', at) - at);
  EXPECT_EQ(test::raw_get("http://127.0.0.1:" + port + "/?code=1"), "");

  FakeBrowser follow;
  app.open_browser = [&](std::string_view url) -> Status {
    follow.open(url);
    return {};
  };
  endpoint.script(Reply::text(R"({"ok":false,"error":"not_configured"})"));
  // The consent page is scripted too: the browser never reaches the listener.
  app.redirect_limits.deadline = std::chrono::milliseconds(100);
  // The 100 ms deadline set above makes the wait end as timeout quickly instead of after the
  // fixture's 60 s.
  EXPECT_EQ(account_google_login(app, true).error(), "timeout");
  EXPECT_FALSE(std::filesystem::exists(account_file()));
}

TEST_F(Commands, ConcurrentCancelEndsAGoogleSignInWait) {
  FakeBrowser idle(FakeBrowser::Mode::ignore);
  app.open_browser = [&](std::string_view url) -> Status {
    idle.open(url);
    return {};
  };
  // An ignoring browser never reaches the listener, so both sign-ins keep waiting until they are
  // cancelled.
  auto first = std::async(std::launch::async, [this] { return account_google_login(app, true); });
  auto second = std::async(std::launch::async, [this] { return account_google_login(app, true); });
  while (idle.opened().size() < 2) std::this_thread::yield();
  // Set only after both URLs have been opened, so both calls are already waiting when the cancel
  // arrives.
  sign_in_cancel.exchange(true);
  EXPECT_EQ(first.get().error(), "cancelled");
  EXPECT_EQ(second.get().error(), "cancelled");
  EXPECT_TRUE(sign_in_cancel.load());  // stays set until the next sign-in starts
}

TEST_F(Commands, ConcurrentSignInsAndChecks) {
  sign_in("f@example.com");
  std::vector<std::future<Status>> calls;
  // Four pings and four profile updates run at once for the same account; each must succeed, and
  // the endpoint must see exactly four pings.
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [this] { return account_ping(app); }));
    calls.push_back(std::async(std::launch::async, [this] {
      return account_profile(app, "j", "s", std::nullopt, "en");
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get().ok());
  EXPECT_EQ(endpoint.received("ping").size(), 4u);
}

}  // namespace
}  // namespace ovlen::account
