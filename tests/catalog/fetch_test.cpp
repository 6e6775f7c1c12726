/*
 * Tests fetch_text against a local HttpServer, a ConnectProxy tunnel and temporary files,
 * comparing each outcome through text_or_error so that a text and an error code print in one form.
 * Remote cases fix which statuses give text and which give the network, server or not_found codes,
 * how redirects and time-outs end, and what the request looks like when it is sent. Local cases
 * fix that a plain path or a file URL reads a file as strict UTF-8, and that any failure there is
 * not_found. Each remote case builds its own server, so recorded requests start empty.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "catalog/fetch.hpp"
#include "support/connect_proxy.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::catalog {
namespace {

using namespace std::chrono_literals;
using test::ConnectProxy;
using test::HttpServer;
using test::Reply;
using test::TempDir;

// Pins the default whole-request limit at twenty seconds and requires default options to use it,
// so a change to either one fails here.
static_assert(kRequestTimeout == 20s);
static_assert(FetchOptions{}.timeout == kRequestTimeout);

// A short whole-request limit, so that stalling servers need not be waited out.
const FetchOptions kShort{std::chrono::milliseconds(400), std::nullopt};
// Long enough to outlast kShort many times over; the server stops waiting when it is destroyed.
constexpr auto kStall = 30s;

// Folds both outcomes into one string so that EXPECT_EQ can compare Results and print them
// readably: a success holding {} becomes text "{}", and a failure with code server becomes error
// server.
std::string text_or_error(const Result<std::string>& r) { return r ? "text \"" + *r + "\"" : "error " + r.error(); }

// One remote case: the reply the route serves, the Result fetch_text must return, and options that
// stay default unless the case needs the short limit.
struct RemoteCase {
  const char* name;
  Reply reply;
  Result<std::string> expected;
  FetchOptions options{};
};

// Takes the reply by value, lets the lambda change that copy and returns it, so a case can adjust
// one field of a Reply::text result inside the array initializer.
Reply with(Reply reply, auto&& change) {
  change(reply);
  return reply;
}

TEST(FetchText, MapsRemoteAnswersToTextOrErrorCodes) {
  // Any 2xx gives its body as text, even when empty or HTML. 404 alone maps to not_found, and
  // every other status, including 304 and 3xx without a usable location, maps to server. Bodies
  // are taken as UTF-8 with invalid bytes replaced and a declared charset ignored, so the lone
  // Latin-1 byte is replaced too. Dropped connections, bodies shorter than announced and stalls
  // past the limit map to network.
  const RemoteCase cases[] = {
      {"200 with a body", Reply::text("{\"version\":\"1\"}"), std::string("{\"version\":\"1\"}")},
      {"200 empty", Reply::text(""), std::string()},
      {"204", Reply::text("", 204), std::string()},
      {"other 2xx", Reply::text("accepted", 202), std::string("accepted")},
      {"404", Reply::text("missing", 404), fail("not_found")},
      {"403", Reply::text("no", 403), fail("server")},
      {"410", Reply::text("gone", 410), fail("server")},
      {"500", Reply::text("boom", 500), fail("server")},
      {"503 HTML", Reply::text("<html><body>down</body></html>", 503, "text/html"), fail("server")},
      {"200 HTML is still text", Reply::text("<html></html>", 200, "text/html"), std::string("<html></html>")},
      {"304 is not followed", Reply::text("", 304), fail("server")},
      {"302 without a location", Reply::text("moved", 302), fail("server")},
      {"300 with a body", Reply::text("choose", 300), fail("server")},
      {"chunked", with(Reply::text(std::string(100, 'x')), [](Reply& r) { r.chunked = true; }),
       std::string(100, 'x')},
      {"invalid UTF-8 replaced", Reply::text("\xC3\x28"), std::string("\xEF\xBF\xBD(")},
      {"byte-order mark kept", Reply::text("\xEF\xBB\xBF{}"), std::string("\xEF\xBB\xBF{}")},
      {"declared charset ignored", Reply::text("caf\xE9", 200, "text/plain; charset=iso-8859-1"),
       std::string("caf\xEF\xBF\xBD")},
      {"dropped without an answer", with(Reply::text("x"), [](Reply& r) { r.drop = true; }), fail("network")},
      {"closed before the announced length",
       with(Reply::text("{\"version\""), [](Reply& r) { r.announced_length = 1000; }), fail("network")},
      {"body stalls past the time-out",
       with(Reply::text("{}"), [](Reply& r) { r.body_delay = kStall; }), fail("network"), kShort},
      {"head stalls past the time-out",
       with(Reply::text("{}"), [](Reply& r) { r.head_delay = kStall; }), fail("network"), kShort},
      // The status decides before any of the body is awaited.
      {"500 with a stalled body", with(Reply::text("x", 500), [](Reply& r) { r.body_delay = kStall; }),
       fail("server"), kShort},
      {"404 with a stalled body", with(Reply::text("x", 404), [](Reply& r) { r.body_delay = kStall; }),
       fail("not_found"), kShort},
  };
  for (const RemoteCase& c : cases) {
    HttpServer server;
    server.route("/feed.json", c.reply);
    const Result<std::string> got = fetch_text(server.url("/feed.json"), c.options);
    EXPECT_EQ(text_or_error(got), text_or_error(c.expected)) << c.name;
  }
}

TEST(FetchText, SendsOneGetWithTheUserAgentAndTheLocationAsWritten) {
  HttpServer server;
  server.route("/feeds/glue.json", Reply::text("{}"));
  // The query with its percent-escape must reach the server byte for byte, so the client may
  // neither re-encode nor drop anything after the path.
  ASSERT_TRUE(fetch_text(server.url("/feeds/glue.json?t=5&x=%20y")).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/feeds/glue.json?t=5&x=%20y");
  EXPECT_EQ(requests[0].header("User-Agent"), "Ovlen-Hub/1.2.9");
  EXPECT_EQ(requests[0].body, "");
}

// For each redirect status the client must send exactly one follow-up request to the new target,
// still carrying the User-Agent, and return only the final body, never the redirect's own body.
TEST(FetchText, FollowsRedirectsToTheFinalAnswer) {
  for (const int status : {301, 302, 303, 307, 308}) {
    HttpServer server;
    Reply hop = Reply::redirect("/final.json", status);
    hop.body = "the redirect's own body";
    server.route("/feed.json", hop);
    server.route("/final.json", Reply::text("{\"version\":\"2\"}"));
    const Result<std::string> got = fetch_text(server.url("/feed.json"));
    EXPECT_EQ(text_or_error(got), text_or_error(std::string("{\"version\":\"2\"}"))) << status;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << status;
    EXPECT_EQ(requests[1].target, "/final.json");
    EXPECT_EQ(requests[1].header("User-Agent"), "Ovlen-Hub/1.2.9");
  }
}

// The outcome comes from the last answer: a redirect to a 404 is not_found, while a redirect to a
// file URL or to itself ends as network, not server.
TEST(FetchText, RedirectOutcomesAreJudgedAtTheFinalAnswer) {
  HttpServer server;
  server.route("/to-missing", Reply::redirect("/missing"));
  server.route("/to-file", Reply::redirect("file:///etc/hostname"));
  server.route("/loop", Reply::redirect("/loop"));
  EXPECT_EQ(text_or_error(fetch_text(server.url("/to-missing"))), "error not_found");
  // A redirect never leaves HTTP: it cannot make the client read a local file.
  EXPECT_EQ(text_or_error(fetch_text(server.url("/to-file"))), "error network");
  EXPECT_EQ(text_or_error(fetch_text(server.url("/loop"))), "error network");
}

// Behind a proxy the first head is the proxy's answer to CONNECT: a tunnel
// that opens must lead on to the server's answer, a refused one is no answer.
TEST(FetchText, ThroughAProxyTunnelTheServersAnswerCounts) {
  HttpServer server;
  server.route("/catalog.json", Reply::text("{\"products\":[]}"));
  server.route("/missing.json", Reply::text("gone", 404));
  ConnectProxy tunnels;
  ConnectProxy refuses(403);
  struct Case {
    const char* name;
    std::string proxy;  // empty: none
    std::string path;
    std::string expected;
  } const cases[] = {
      {"direct", "", "/catalog.json", "text \"{\"products\":[]}\""},
      {"tunnelled", tunnels.url(), "/catalog.json", "text \"{\"products\":[]}\""},
      {"tunnelled 404", tunnels.url(), "/missing.json", "error not_found"},
      {"tunnel refused", refuses.url(), "/catalog.json", "error network"},
  };
  for (const Case& c : cases) {
    FetchOptions options;
    // An empty proxy string means a direct request, as the Case field notes.
    options.proxy = http::Proxy{c.proxy, true};
    EXPECT_EQ(text_or_error(fetch_text(server.url(c.path), options)), c.expected) << c.name;
  }
  // The refused tunnel never reaches the server, so only three of the four cases are counted
  // there. The tunnelling proxy saw its two CONNECTs, and the refusing proxy saw its single one.
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(tunnels.requests().size(), 2u);
  EXPECT_EQ(refuses.requests().size(), 1u);
}

// A host missing after the scheme, a closed port and a port above 65535 all fail before any answer
// arrives, and all count as network, not not_found.
TEST(FetchText, RequestsThatCannotBeSentFailAsNetwork) {
  EXPECT_EQ(text_or_error(fetch_text("http://")), "error network");
  EXPECT_EQ(text_or_error(fetch_text("https://")), "error network");
  EXPECT_EQ(text_or_error(fetch_text("http://127.0.0.1:1/feed.json")), "error network");  // nothing listens
  EXPECT_EQ(text_or_error(fetch_text("http://127.0.0.1:99999/feed.json")), "error network");
}

TEST(FetchText, ReadsLocalFilesAsStrictUtf8) {
  TempDir dir;
  const std::string plain = dir.write("catalog.json", "{\"a\":\"\xC3\xA9\"}");
  const std::string bom = dir.write("bom.json", "\xEF\xBB\xBF{}");
  const std::string spaced = dir.write("My Feeds/feed.json", "spaced");
  const std::string invalid = dir.write("invalid.json", "\xC3\x28");
  dir.write("empty.json", "");
  dir.mkdir("folder");
  // The ASSERT stops the test if the FIFO cannot be made, since the fifo case below would then
  // test a missing file instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  struct Case {
    std::string source;
    Result<std::string> expected;
  } const cases[] = {
      {plain, std::string("{\"a\":\"\xC3\xA9\"}")},
      {"file://" + plain, std::string("{\"a\":\"\xC3\xA9\"}")},
      {"file://" + plain + "?v=2", std::string("{\"a\":\"\xC3\xA9\"}")},
      {"file://" + plain + "#top", std::string("{\"a\":\"\xC3\xA9\"}")},
      {"file://" + dir.path() + "/My%20Feeds/feed.json", std::string("spaced")},
      {bom, std::string("\xEF\xBB\xBF{}")},
      {dir / "empty.json", std::string()},
      {invalid, fail("not_found")},
      {dir / "missing.json", fail("not_found")},
      {dir / "folder", fail("not_found")},
      {dir / "fifo", fail("not_found")},  // must not wait for a writer
      {plain + std::string("\0x", 2), fail("not_found")},
      {"", fail("not_found")},
      {"file://", fail("not_found")},
      {"HTTP://127.0.0.1:1/feed.json", fail("not_found")},  // a plain path, not a request
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_or_error(fetch_text(c.source)), text_or_error(c.expected)) << c.source;
  }
}

}  // namespace
}  // namespace ovlen::catalog
