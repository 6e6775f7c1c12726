/*
 * Checks how a product's release feed becomes a Latest (version, notes and download URL).
 * read_release_feed is tested on feed texts: it strips leading 'v's from the version, picks the
 * download location by feed kind, and resolves relative locations against the base URL.
 * feed_request_location and unix_seconds build the "t=" seconds query added to each remote
 * request. fetch_latest_release is run against a local HttpServer fixture and against files in a
 * TempDir, pinning how HTTP statuses, bodies and file errors map to the error codes not_found,
 * server and network. The three small helpers let each case compare a whole Result as one string.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "catalog/feed.hpp"
#include "catalog/location.hpp"
#include "platform/json.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::catalog {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::Reply;
using test::TempDir;

// Base URL with a final slash, used where no request is made or where the feed location is
// absolute.
const std::string kBase = "https://example.invalid/plugins/";

// A plug-in product with only the fields the feed code reads; each case changes the feed location,
// feed kind and catalog downloads.
Product product(std::string feed, std::string feed_kind = "plugin",
                std::unordered_map<std::string, std::string> downloads = {}) {
  Product p;
  p.id = "ovlen-glue";
  p.name = "Ovlen Glue";
  p.kind = "plugin";
  p.feed = std::move(feed);
  p.feed_kind = std::move(feed_kind);
  p.downloads = std::move(downloads);
  return p;
}

// Turns a Result into one string so a single EXPECT_EQ compares success and failure alike and
// prints both sides; a failure shows only its error code.
std::string describe(const Result<Latest>& r) {
  if (!r) return "error " + r.error();
  return "version \"" + r->version + "\" notes \"" + r->notes + "\" url \"" + r->url + "\"";
}

// Expected success; notes and url default to empty, as a feed without them must give.
Result<Latest> latest(std::string version, std::string notes = "", std::string url = "") {
  return Latest{std::move(version), std::move(notes), std::move(url)};
}

// Leading lowercase 'v's are all removed, but only at the start; "V", a leading space and a
// trailing v stay. A version that is empty after stripping ("vv" gives ""), or is not a string, is
// refused as server. A notes member that is not a string reads as empty, and trailing content or a
// byte-order mark is refused.
TEST(ReadReleaseFeed, TakesVersionAndNotesAndRefusesDocumentsWithoutAVersion) {
  const Product plain = product("feeds/glue.json");
  struct Case {
    std::string text;
    Result<Latest> expected;
  } const cases[] = {
      {R"({"version":"1.2.0","notes":"Faster."})", latest("1.2.0", "Faster.")},
      {" \t\r\n{\"version\":\"1.2.0\"}\n ", latest("1.2.0")},
      {R"({"version":"v1.2.0"})", latest("1.2.0")},
      {R"({"version":"vvv1.2.0"})", latest("1.2.0")},
      {R"({"version":"V1.2.0"})", latest("V1.2.0")},
      {R"({"version":" v1.2.0"})", latest(" v1.2.0")},
      {R"({"version":"1.2.0v"})", latest("1.2.0v")},
      {R"({"version":"beta"})", latest("beta")},
      {R"({"version":"1.0","notes":7})", latest("1.0")},
      {R"({"version":"1.0","notes":null,"extra":[1,2]})", latest("1.0")},
      {R"({"version":"vv"})", fail("server")},
      {R"({"version":""})", fail("server")},
      {R"({"version":120})", fail("server")},
      {R"({"version":null})", fail("server")},
      {R"({"notes":"no version"})", fail("server")},
      {R"({"Version":"1.0"})", fail("server")},
      {R"(["1.0"])", fail("server")},
      {R"("1.0")", fail("server")},
      {"1", fail("server")},
      {"", fail("server")},
      {"<html><body>Bad gateway</body></html>", fail("server")},
      {R"({"version":"1.0"} trailing)", fail("server")},
      {R"({"version":"1.0"}{})", fail("server")},
      {"\xEF\xBB\xBF{\"version\":\"1.0\"}", fail("server")},
      {R"({"version":"1.0")", fail("server")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(read_release_feed(c.text, plain, kBase)), describe(c.expected)) << c.text;
  }
}

// For any feed kind other than the exact self-update kind, an empty one included, a non-empty
// string "windows" in the feed wins; otherwise the catalog's "windows" download is used. Relative
// locations join the base, with a slash added when it is missing, and an empty base falls back to
// DEFAULT_BASE_URL. Locations with a scheme are kept unchanged. Example: kBase plus
// "dl/glue-2.0.exe".
TEST(ReadReleaseFeed, ChoosesTheDownloadLocationByFeedKind) {
  const std::unordered_map<std::string, std::string> catalog_download{{"windows", "dl/glue-setup.exe"}};
  const std::string feed_with_windows = R"({"version":"2.0","windows":"dl/glue-2.0.exe"})";
  struct Case {
    const char* name;
    Product product;
    std::string text;
    std::string base;
    std::string expected_url;
  } const cases[] = {
      {"feed windows wins", product("f.json", "plugin", catalog_download), feed_with_windows, kBase,
       kBase + "dl/glue-2.0.exe"},
      {"empty feed kind is the plug-in kind", product("f.json", "", catalog_download), feed_with_windows, kBase,
       kBase + "dl/glue-2.0.exe"},
      {"empty windows falls back", product("f.json", "plugin", catalog_download),
       R"({"version":"2.0","windows":""})", kBase, kBase + "dl/glue-setup.exe"},
      {"non-string windows falls back", product("f.json", "plugin", catalog_download),
       R"({"version":"2.0","windows":{"x64":"a.exe"}})", kBase, kBase + "dl/glue-setup.exe"},
      {"missing windows falls back", product("f.json", "plugin", catalog_download), R"({"version":"2.0"})", kBase,
       kBase + "dl/glue-setup.exe"},
      {"no download anywhere", product("f.json"), R"({"version":"2.0"})", kBase, ""},
      {"self-update kind ignores the feed", product("f.json", std::string(SELF_UPDATE_FEED_KIND), catalog_download),
       feed_with_windows, kBase, kBase + "dl/glue-setup.exe"},
      {"self-update kind without downloads", product("f.json", std::string(SELF_UPDATE_FEED_KIND)),
       feed_with_windows, kBase, ""},
      {"feed kind compared exactly", product("f.json", "Hub-Manifest", catalog_download), feed_with_windows, kBase,
       kBase + "dl/glue-2.0.exe"},
      {"capital W key is not windows", product("f.json", "plugin", {{"Windows", "dl/x.exe"}}),
       R"({"version":"2.0"})", kBase, ""},
      {"absolute feed location unchanged", product("f.json"),
       R"({"version":"2.0","windows":"https://cdn.invalid/glue.exe"})", kBase, "https://cdn.invalid/glue.exe"},
      {"absolute catalog location unchanged", product("f.json", "plugin", {{"windows", "file:///srv/glue.exe"}}),
       R"({"version":"2.0"})", kBase, "file:///srv/glue.exe"},
      {"base without final slash", product("f.json", "plugin", catalog_download), R"({"version":"2.0"})",
       "https://example.invalid/plugins", kBase + "dl/glue-setup.exe"},
      {"empty base uses the built-in one", product("f.json", "plugin", catalog_download), R"({"version":"2.0"})", "",
       std::string(DEFAULT_BASE_URL) + "dl/glue-setup.exe"},
  };
  for (const auto& c : cases) {
    const Result<Latest> got = read_release_feed(c.text, c.product, c.base);
    // Every case here reads; only the URL differs between them.
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(got->url, c.expected_url) << c.name;
  }
}

// The separator is '&' whenever a '?' already appears anywhere in the location, even with nothing
// after it, and '?' otherwise.
TEST(FeedRequestLocation, AppendsTheSecondsWithTheRightSeparator) {
  EXPECT_EQ(feed_request_location("https://x.invalid/f.json", 1700000000), "https://x.invalid/f.json?t=1700000000");
  EXPECT_EQ(feed_request_location("https://x.invalid/f.json?c=beta", 5), "https://x.invalid/f.json?c=beta&t=5");
  EXPECT_EQ(feed_request_location("https://x.invalid/f.json?", 0), "https://x.invalid/f.json?&t=0");
  // A '#' gets no special treatment: the query is appended after the fragment text, and a '?'
  // inside the fragment still selects '&'.
  EXPECT_EQ(feed_request_location("https://x.invalid/f.json#top", 5), "https://x.invalid/f.json#top?t=5");
  EXPECT_EQ(feed_request_location("https://x.invalid/f#a?b", 5), "https://x.invalid/f#a?b&t=5");
}

// Whole seconds since the epoch, with the fraction dropped (1999 ms gives 1), and any earlier
// time, even 1 ms before, gives 0 rather than wrapping around to a huge unsigned value.
TEST(UnixSeconds, DropsTheFractionAndClampsTimesBefore1970) {
  using Clock = std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(Clock::time_point{}), 0u);
  EXPECT_EQ(unix_seconds(Clock::time_point{1999ms}), 1u);
  EXPECT_EQ(unix_seconds(Clock::time_point{std::chrono::seconds(1700000000)}), 1700000000u);
  EXPECT_EQ(unix_seconds(Clock::time_point{-1ms}), 0u);
  EXPECT_EQ(unix_seconds(Clock::time_point{-std::chrono::hours(24 * 365)}), 0u);
}

// Each test gets its own server; base is that server's "/plugins/" URL, against which relative
// feeds resolve.
class FetchLatestRelease : public ::testing::Test {
 protected:
  HttpServer server;
  std::string base = server.url("/plugins/");
};

// An empty feed location gives not_found before any request, whether the base is the server's or
// empty.
TEST_F(FetchLatestRelease, AProductWithoutAFeedMakesNoRequest) {
  server.set_fallback([](const test::RecordedRequest&) { return Reply::text(R"({"version":"1"})"); });
  EXPECT_EQ(describe(fetch_latest_release(product(""), base)), "error not_found");
  EXPECT_EQ(describe(fetch_latest_release(product(""), "")), "error not_found");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(FetchLatestRelease, RequestsTheResolvedFeedWithTheCurrentSeconds) {
  server.route("/plugins/feeds/glue.json", Reply::text(R"({"version":"v1.4.0","notes":"Notes","windows":"glue.exe"})"));
  // The seconds are read before and after the call, so the "t=" value the server receives must lie
  // between them.
  const auto before = unix_seconds(std::chrono::system_clock::now());
  const Result<Latest> got = fetch_latest_release(product("feeds/glue.json"), base);
  const auto after = unix_seconds(std::chrono::system_clock::now());
  // The relative "glue.exe" from the feed resolves against the server base, and the "v" is
  // stripped.
  EXPECT_EQ(describe(got), describe(latest("1.4.0", "Notes", base + "glue.exe")));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), "/plugins/feeds/glue.json");
  const std::string query = requests[0].query();
  ASSERT_TRUE(query.starts_with("t=")) << query;
  const std::string digits = query.substr(2);
  ASSERT_FALSE(digits.empty());
  // The query must be "t=" followed by plain decimal digits with no leading zero, then checked
  // against the window above.
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << query;
  EXPECT_NE(digits[0], '0');
  const auto seconds = std::stoull(digits);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(requests[0].header("User-Agent"), "Ovlen-Hub/1.2.9");
}

TEST_F(FetchLatestRelease, UsesTheInjectedClockAndAnExistingQuery) {
  server.route("/feed.json", Reply::text(R"({"version":"1"})"));
  ReleaseCheckOptions before_1970;
  // A clock before the epoch clamps to t=0 in the request instead of failing.
  before_1970.clock = [] { return std::chrono::system_clock::time_point{-std::chrono::hours(48)}; };
  // The feed is an absolute server URL, so kBase plays no part in the request.
  ASSERT_TRUE(fetch_latest_release(product(server.url("/feed.json")), kBase, before_1970).ok());
  ReleaseCheckOptions fixed;
  fixed.clock = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1700000000)}; };
  ASSERT_TRUE(fetch_latest_release(product(server.url("/feed.json?channel=beta")), kBase, fixed).ok());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/feed.json?t=0");
  EXPECT_EQ(requests[1].target, "/feed.json?channel=beta&t=1700000000");
}

// A 404 status gives not_found; 403, 500, HTML, trailing text and a non-object body give server. A
// body shorter than its announced length gives network, while a 201 is still read as a success.
TEST_F(FetchLatestRelease, PassesFetchFailuresOnAndRefusesUnreadableFeeds) {
  server.route("/plugins/missing.json", Reply::text("no", 404));
  server.route("/plugins/forbidden.json", Reply::text("no", 403));
  server.route("/plugins/broken.json", Reply::text("oops", 500));
  server.route("/plugins/html.json", Reply::text("<html>maintenance</html>", 200, "text/html"));
  server.route("/plugins/trailing.json", Reply::text(R"({"version":"1.0"} x)"));
  server.route("/plugins/array.json", Reply::text(R"(["1.0"])"));
  server.route("/plugins/invalid.json", Reply::text("{\"version\":\"1.\xC3\x28\"}"));
  server.route("/plugins/created.json", Reply::text(R"({"version":"3"})", 201));
  server.route("/plugins/cut.json", [] {
    Reply r = Reply::text(R"({"version":"1.0"})");
    // The response announces 500 bytes but sends fewer, so the client sees the connection end
    // early.
    r.announced_length = 500;
    return r;
  }());
  struct Case {
    std::string feed;
    Result<Latest> expected;
  } const cases[] = {
      {"missing.json", fail("not_found")},
      {"forbidden.json", fail("server")},
      {"broken.json", fail("server")},
      {"html.json", fail("server")},
      {"trailing.json", fail("server")},
      {"array.json", fail("server")},
      {"cut.json", fail("network")},
      {"created.json", latest("3")},
      // Remote bodies are decoded leniently.
      {"invalid.json", latest("1.\xEF\xBF\xBD(")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(fetch_latest_release(product(c.feed), base)), describe(c.expected)) << c.feed;
  }
}

// Local feeds resolve against a plain folder or a file URL base, or come as absolute file URLs; no
// "t=" query is added, and a query on a file URL does not stop the read. A missing file, a folder,
// invalid UTF-8 and a scheme other than file all give not_found, so local bodies are not decoded
// leniently.
TEST(FetchLatestReleaseLocal, ReadsLocalFeedsWithoutAQuery) {
  TempDir dir;
  dir.write("feeds/glue.json", R"({"version":"v0.9","notes":"Local"})");
  dir.write("feeds/bad.json", "{\"version\":\"\xC3\x28\"}");
  // The file URL base ends in a slash so that relative feeds join under the folder.
  const std::string file_base = "file://" + dir.path() + "/";
  const std::string glue_file = dir / "feeds/glue.json";
  struct Case {
    const char* name;
    std::string base;
    std::string feed;
    Result<Latest> expected;
  } const cases[] = {
      {"plain folder base", dir.path(), "feeds/glue.json", latest("0.9", "Local")},
      {"file URL base", file_base, "feeds/glue.json", latest("0.9", "Local")},
      {"absolute file URL feed", kBase, "file://" + glue_file, latest("0.9", "Local")},
      {"file URL feed with a query", kBase, "file://" + glue_file + "?t=1", latest("0.9", "Local")},
      {"missing file", dir.path(), "feeds/none.json", fail("not_found")},
      {"folder", dir.path(), "feeds", fail("not_found")},
      {"invalid UTF-8", dir.path(), "feeds/bad.json", fail("not_found")},
      {"other scheme is a plain path", kBase, "ftp://127.0.0.1/feeds/glue.json", fail("not_found")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(fetch_latest_release(product(c.feed), c.base)), describe(c.expected)) << c.name;
  }
}

// Members are always written in the order version, notes, url, empty ones included, with quotes
// and line breaks escaped by dump_json.
TEST(SerializeLatest, WritesAllThreeMembersInOrder) {
  EXPECT_EQ(dump_json(serialize_latest(Latest{"1.2.0", "Line\n\"quoted\"", "https://x.invalid/a.exe"})),
            R"({"version":"1.2.0","notes":"Line\n\"quoted\"","url":"https://x.invalid/a.exe"})");
  EXPECT_EQ(dump_json(serialize_latest(Latest{"1", "", ""})), R"({"version":"1","notes":"","url":""})");
}

}  // namespace
}  // namespace ovlen::catalog
