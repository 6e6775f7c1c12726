/*
 * Tests the account backend client: how read_backend_reply turns a reply body into a JSON value or
 * an error word, how backend_request_text merges client fields and sorts keys, which schemes and
 * limits backend_http_request puts on the POST, and how post_backend behaves against a local
 * HttpServer and a test AccountEndpoint. Every fault is expected to collapse to one of two words:
 * "network" when no reply head arrives or a redirect is refused, and "server" when a body arrives
 * but cannot be used.
 */
#include <gtest/gtest.h>

#include <future>

#include "account/backend.hpp"
#include "support/account_endpoint.hpp"
#include "support/http_server.hpp"

namespace ovlen::account {
namespace {

using test::HttpServer;
using test::Reply;

// One reading case: the raw body, whether it must be accepted, and the error word expected when it
// is not.
struct ReplyCase {
  std::string body;
  bool good;
  std::string error;  // when not good
};

TEST(BackendReply, ReadingRules) {
  // Only a boolean ok of true is good, and an error field beside it is then ignored. Otherwise a
  // string error is passed through verbatim, even when it is empty or padded with spaces. A
  // missing or non-string error, a non-object, malformed or truncated text, or invalid UTF-8 gives
  // "server". A non-boolean ok such as 1 still yields its string error.
  const ReplyCase cases[] = {
      {R"({"ok":true})", true, ""},
      {R"({"ok":true,"error":"x"})", true, ""},
      {R"({"ok":"true"})", false, "server"},
      {R"({"ok":1,"error":"cooldown"})", false, "cooldown"},
      {R"({"ok":false,"error":"cooldown"})", false, "cooldown"},
      {R"({"ok":false,"error":""})", false, ""},
      {R"({"ok":false,"error":" Unknown "})", false, " Unknown "},
      {R"({"ok":false,"error":5})", false, "server"},
      {R"({"ok":false})", false, "server"},
      {R"({"error":"not_configured"})", false, "not_configured"},
      {R"([{"ok":true}])", false, "server"},
      {R"("ok")", false, "server"},
      {"5", false, "server"},
      {"", false, "server"},
      {"<html><body>Bad gateway</body></html>", false, "server"},
      {R"({"ok":true)", false, "server"},
      {"{\"ok\":false,\"error\":\"\xff\"}", false, "server"},
  };
  for (const ReplyCase& c : cases) {
    Result<JsonValue> reply = read_backend_reply(c.body);
    EXPECT_EQ(reply.ok(), c.good) << c.body;
    if (!reply.ok()) {
      EXPECT_EQ(reply.error(), c.error) << c.body;
    }
  }
}

// Fixes the version so request bodies are predictable; the other fields keep defaults, which the
// expected texts show as app "Ovlen Hub" and platform "windows".
AccountApp app_for(std::string url) {
  AccountApp app;
  app.version = "1.2.9";
  app.backend_url = std::move(url);
  return app;
}

TEST(BackendRequest, ClientInformationMergedAndKeysSorted) {
  const AccountApp app = app_for("");
  // app, platform and version are added beside the caller's keys, and the object comes out compact
  // with keys in byte order.
  EXPECT_EQ(backend_request_text(app, {{"action", "send_code"}, {"email", "a"}, {"lang", "vi"}}),
            R"({"action":"send_code","app":"Ovlen Hub","email":"a","lang":"vi","platform":"windows","version":"1.2.9"})");
  // Keys the caller gives win: "app" and the number 3 for "version" stay, while platform is still
  // added.
  EXPECT_EQ(backend_request_text(app, {{"action", "report"}, {"app", "Synth"}, {"version", 3}}),
            R"({"action":"report","app":"Synth","platform":"windows","version":3})");
  // A body that is not an object is sent as is, without client fields.
  EXPECT_EQ(backend_request_text(app, nlohmann::json::array({1})), "[1]");
  // Top-level keys sort byte-wise, so "a" < "ab" < "app". Only the first 24 characters are
  // compared, so nested key order is not checked here.
  EXPECT_EQ(backend_request_text(app, {{"z", {{"b", 1}, {"a", 2}}}, {"ab", 0}, {"a", 0}}).substr(0, 24),
            R"({"a":0,"ab":0,"app":"Ovl)");
}

// No test server speaks TLS, so the schemes of an https endpoint are checked
// on the request as built: a redirect from it never goes to plain http.
TEST(BackendRequest, SchemesFollowTheEndpoint) {
  struct Case {
    const char* url;
    const char* protocols;
    const char* redirect_protocols;
  } cases[] = {
      {"https://account.example/api", "https", "https"},
      {"http://127.0.0.1:8080/api", "http", "http,https"},
  };
  // An https endpoint allows only https for the request and for any redirect, while a plain http
  // endpoint may redirect to http or https. Each case also checks the fixed POST shape: at most 10
  // redirects, the app's deadline, and no User-Agent.
  for (const Case& c : cases) {
    AccountApp app = app_for(c.url);
    app.backend_deadline = std::chrono::seconds(7);
    const http::Request post = backend_http_request(app, {{"action", "ping"}});
    EXPECT_EQ(post.protocols, c.protocols) << c.url;
    EXPECT_EQ(post.redirect_protocols, c.redirect_protocols) << c.url;
    EXPECT_EQ(post.url, c.url);
    EXPECT_EQ(post.method, http::Method::post);
    EXPECT_EQ(post.max_redirects, 10);
    EXPECT_EQ(post.deadline, std::chrono::seconds(7));
    EXPECT_FALSE(post.send_user_agent);
  }
}

TEST(PostBackend, SendsOnePlainPostAndReadsTheBodyWhateverTheStatus) {
  HttpServer server;
  // A 500 status is sent on purpose: the body is still read and accepted because it says ok true.
  server.route("/api", Reply::text(R"({"ok":true,"n":1})", 500));
  Result<JsonValue> reply = post_backend(app_for(server.url("/api")), {{"action", "ping"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->find("n")->as_u64(), 1u);

  ASSERT_EQ(server.request_count(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The JSON goes as text/plain, and none of User-Agent, Expect or Cookie is sent; an absent
  // header reads back as empty.
  EXPECT_EQ(request.header("Content-Type"), "text/plain;charset=utf-8");
  EXPECT_EQ(request.header("User-Agent"), "");
  EXPECT_EQ(request.header("Expect"), "");
  EXPECT_EQ(request.header("Cookie"), "");
  EXPECT_EQ(request.body, R"({"action":"ping","app":"Ovlen Hub","platform":"windows","version":"1.2.9"})");
}

struct FaultCase {
  const char* name;
  Reply reply;
  const char* error;
};

TEST(PostBackend, FaultsBecomeNetworkOrServer) {
  // Announces 500 bytes of content but sends fewer, so the body ends early.
  Reply cut = Reply::text(R"({"ok":true,"pad":"xxxxxxxxxxxxxxxx"})");
  cut.announced_length = 500;
  Reply slow_head = Reply::text(R"({"ok":true})");
  slow_head.head_delay = std::chrono::milliseconds(1500);
  Reply slow_body = Reply::text(R"({"ok":true})");
  slow_body.body_delay = std::chrono::milliseconds(1500);
  // Closes the connection without any reply.
  Reply dropped;
  dropped.drop = true;
  // The deadline is 700 ms and the delays are 1500 ms. A late head counts as "network", but a head
  // that arrives with a late body counts as "server", as do an HTML page and an empty or truncated
  // body. Redirects to file or ftp, and a redirect back to /api that never ends, give "network".
  const FaultCase cases[] = {
      {"html", Reply::text("<html>maintenance</html>", 200, "text/html"), "server"},
      {"empty", Reply::text("", 200), "server"},
      {"cut short", cut, "server"},
      {"head too late", slow_head, "network"},
      {"body too late", slow_body, "server"},
      {"dropped", dropped, "network"},
      {"to a file", Reply::redirect("file:///etc/passwd"), "network"},
      {"to ftp", Reply::redirect("ftp://127.0.0.1/x"), "network"},
      {"endless", Reply::redirect("/api"), "network"},
  };
  for (const FaultCase& c : cases) {
    // A fresh server per case keeps one reply's setup from affecting the next.
    HttpServer server;
    server.route("/api", c.reply);
    AccountApp app = app_for(server.url("/api"));
    app.backend_deadline = std::chrono::milliseconds(700);
    Result<JsonValue> reply = post_backend(app, {{"action", "ping"}});
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
}

TEST(PostBackend, FollowsRedirectsOnTheSameScheme) {
  HttpServer server;
  // A 307 on the same http scheme is followed, and the body read is the one from /moved.
  server.route("/api", Reply::redirect("/moved", 307));
  server.route("/moved", Reply::text(R"({"ok":true,"where":"moved"})"));
  Result<JsonValue> reply = post_backend(app_for(server.url("/api")), {{"action", "ping"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply->find_string("where"), "moved");
}

TEST(PostBackend, NoServerIsNetwork) {
  // The server is destroyed at the end of the block, so nothing listens on its port and the
  // connection is refused.
  std::string url;
  {
    HttpServer gone;
    url = gone.url("/api");
  }
  EXPECT_EQ(post_backend(app_for(url), {{"action", "ping"}}).error(), "network");
  // The .invalid top-level domain never resolves, so a failed name lookup also maps to "network".
  EXPECT_EQ(post_backend(app_for("https://account.ovlen.invalid/api"), {{"action", "ping"}}).error(), "network");
}

TEST(PostBackend, ConcurrentCallsShareNothing) {
  // Eight threads post at once with different emails. Each call must succeed and the endpoint must
  // record all eight send_code requests.
  test::AccountEndpoint endpoint;
  const AccountApp app = app_for(endpoint.url());
  std::vector<std::future<Result<JsonValue>>> calls;
  for (int i = 0; i < 8; ++i) {
    // app is captured by reference; every future is waited on below, before app leaves scope.
    calls.push_back(std::async(std::launch::async, [&app, i] {
      return post_backend(app, {{"action", "send_code"}, {"email", "user" + std::to_string(i) + "@example.com"},
                                {"lang", "en"}});
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get().ok());
  EXPECT_EQ(endpoint.received("send_code").size(), 8u);
}

}  // namespace
}  // namespace ovlen::account
