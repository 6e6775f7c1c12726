/*
 * Tests how hub_load picks its catalog and builds the product list. It tries an override named by
 * OVLEN_HUB_CATALOG first, then the online catalog under the base URL, then the cached copy in the
 * data folder, then the compiled-in text. A local HttpServer serves catalogs and release feeds,
 * and a temp folder holds the cache. Each test checks the returned JSON view, which requests the
 * server recorded, what the cache file holds afterwards, and what find_product and build_hub_view
 * see in the Hub. Some tests run loads alongside other threads to check that readers see the old
 * list or the new one, never a mix.
 */
#include "hub/hub_load.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "hub/hub_view.hpp"
#include "platform/files.hpp"
#include "support/http_server.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

using test::HttpServer;
using test::Reply;

// A catalog document whose products are plug-ins named by `ids`, each with a
// feed "updates/<id>.json". Extra members show that the cache keeps the text.
std::string catalog_text(const std::string& base_url, const std::vector<std::string>& ids, bool listed = true) {
  // Products are joined with CR LF separators so the cache test can prove the file is stored byte
  // for byte rather than re-serialized.
  std::string products;
  for (const std::string& id : ids) {
    if (!products.empty()) products += ",\r\n";
    // With listed false each product gets kind "effect"; the tests expect such a catalog to be
    // rejected by every source, so it falls through to the next one.
    products += R"({"id":")" + id + R"(","name":")" + id + R"(","kind":")" + (listed ? "plugin" : "effect") +
                R"(","bundle":")" + id + R"(","feed":"updates/)" + id + R"(.json","feed_kind":"plugin"})";
  }
  // A hidden product is always appended after the named ones, so each catalog has one more entry
  // than `ids`, and the views and lookups are expected to leave it out.
  return "{\r\n  \"schema\": 1,\r\n  \"base_url\": \"" + base_url + "\",\r\n  \"products\": [" + products +
         ",\r\n    {\"id\":\"hidden-one\",\"name\":\"h\",\"kind\":\"plugin\",\"hidden\":true}]\r\n}\r\n";
}

nlohmann::json parse(const Result<std::string>& answer) {
  // A failed load is recorded as a test failure but yields a null JSON value, so the calling test
  // keeps running.
  EXPECT_TRUE(answer) << answer.error();
  return answer ? nlohmann::json::parse(*answer) : nlohmann::json();
}

std::vector<std::string> ids_of(const nlohmann::json& view) {
  std::vector<std::string> ids;
  for (const auto& p : view.at("products")) ids.push_back(p.at("id"));
  return ids;
}

class HubLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Feeds in these catalogs are relative ("updates/<id>.json"), so they resolve under this base
    // URL.
    base = server.url("/plugins/");
    // Every feed answers with a release and a download location.
    server.set_fallback([](const test::RecordedRequest& request) {
      const std::string path = request.path();
      const std::string prefix = "/updates/";
      const std::size_t at = path.find(prefix);
      // Any path without "/updates/" or not ending in ".json" gets a 404.
      if (at == std::string::npos || !path.ends_with(".json")) return Reply::text("missing", 404);
      // The trailing 5 is the length of ".json"; for "/plugins/updates/ok.json" at is 8 and the
      // prefix is 9 long, so substr(17, 24 - 8 - 9 - 5) gives "ok".
      const std::string id = path.substr(at + prefix.size(), path.size() - at - prefix.size() - 5);
      // The download location is relative, so a check is expected to resolve it against the
      // catalog's base URL, as ReleaseChecksKeepCatalogOrder shows with base + "dl/ok.exe".
      return Reply::text(R"({"version":"1.0.0","notes":"n","windows":"dl/)" + id + R"(.exe"})");
    });
    env.set("APPDATA", appdata());
    env.set("CommonProgramFiles", dir / "common");
    // options keeps a pointer to the env member, which is declared before it and so outlives it.
    options.env = &env;
    // The fixture's compiled-in catalog lists two products, so a bundled view starts with
    // "bundled-a".
    options.bundled_catalog = catalog_text(base, {"bundled-a", "bundled-b"});
  }

  std::string appdata() const { return dir / "appdata"; }
  std::string cache_file() const { return appdata() + "/DuvazorErazo/Hub/catalog.json"; }
  std::optional<std::string> cache_content() const {
    Result<std::string> text = read_file(cache_file());
    if (!text) return std::nullopt;
    return *text;
  }
  void write_cache(const std::string& text) const {
    ASSERT_TRUE(create_folders(appdata() + "/DuvazorErazo/Hub"));
    ASSERT_TRUE(write_file_atomic(cache_file(), text));
  }
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path() == path;
    return n;
  }

  HttpServer server;
  test::TempDir dir;
  std::string base;
  MapEnv env;
  HubLoadOptions options;
  Hub hub;
};

TEST_F(HubLoadTest, SourceOrder) {
  // Each enum value sets up one shape of input for one source, so a table row reads as a
  // combination of override, online answer and cache state.
  enum class Override { unset, empty, missing_file, valid, valid_url, not_listed, not_utf8 };
  enum class Online { ok, status_500, html, unreachable, not_listed, bom };
  enum class Cache { missing, valid, not_catalog, not_utf8, not_listed };
  struct Case {
    Override override_;
    Online online;
    Cache cache;
    std::string source;
    std::string first_id;
    // Whether the online catalog is fetched at all; a valid override skips the fetch.
    bool online_requested;
    // True only when the online catalog wins: the cache is rewritten from that answer and from no
    // other source.
    bool cache_written;
  } cases[] = {
      {Override::unset, Online::ok, Cache::missing, "online", "online-a", true, true},
      {Override::unset, Online::ok, Cache::valid, "online", "online-a", true, true},
      {Override::unset, Online::status_500, Cache::valid, "cache", "cache-a", true, false},
      {Override::unset, Online::html, Cache::valid, "cache", "cache-a", true, false},
      {Override::unset, Online::bom, Cache::valid, "cache", "cache-a", true, false},
      {Override::unset, Online::not_listed, Cache::valid, "cache", "cache-a", true, false},
      {Override::unset, Online::unreachable, Cache::missing, "bundled", "bundled-a", false, false},
      {Override::unset, Online::unreachable, Cache::valid, "cache", "cache-a", false, false},
      {Override::unset, Online::status_500, Cache::not_catalog, "bundled", "bundled-a", true, false},
      {Override::unset, Online::status_500, Cache::not_utf8, "bundled", "bundled-a", true, false},
      {Override::unset, Online::html, Cache::not_listed, "bundled", "bundled-a", true, false},
      {Override::empty, Online::ok, Cache::missing, "online", "online-a", true, true},
      {Override::missing_file, Online::status_500, Cache::valid, "cache", "cache-a", true, false},
      {Override::not_listed, Online::ok, Cache::missing, "online", "online-a", true, true},
      {Override::not_utf8, Online::ok, Cache::missing, "online", "online-a", true, true},
      {Override::valid, Online::ok, Cache::missing, "dev", "dev-a", false, false},
      {Override::valid, Online::ok, Cache::valid, "dev", "dev-a", false, false},
      {Override::valid_url, Online::ok, Cache::missing, "dev", "dev-a", false, false},
  };
  // Each case gets its own server, folder and Hub, so no state leaks between rows.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    HttpServer server;
    test::TempDir dir;
    // For unreachable the base points at another loopback address instead of the server, so no
    // request reaches it and row 187 expects zero fetches.
    const std::string base = c.online == Online::unreachable ? "http://127.0.0.1:1/plugins/" : server.url("/plugins/");
    const std::string online_text = catalog_text(base, {"online-a"});
    switch (c.online) {
      case Online::ok: server.route("/plugins/catalog.json", Reply::text(online_text)); break;
      case Online::status_500: server.route("/plugins/catalog.json", Reply::text(online_text, 500)); break;
      case Online::html:
        server.route("/plugins/catalog.json", Reply::text("<!doctype html><p>Maintenance</p>", 200, "text/html"));
        break;
      case Online::not_listed:
        server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"online-a"}, false)));
        break;
      // The bom case puts three bytes before valid catalog text; the rows expect that answer to be
      // refused and the cache used.
      case Online::bom: server.route("/plugins/catalog.json", Reply::text("\xef\xbb\xbf" + online_text)); break;
      case Online::unreachable: break;
    }
    const std::string cache_dir = dir / "appdata/DuvazorErazo/Hub";
    const std::string cache_path = cache_dir + "/catalog.json";
    std::optional<std::string> cache_before;
    switch (c.cache) {
      case Cache::missing: break;
      case Cache::valid: cache_before = catalog_text(base, {"cache-a"}); break;
      case Cache::not_catalog: cache_before = R"({"products": 5})"; break;
      // The "\xff" byte makes the text invalid UTF-8, which the rows expect to make the cache
      // unusable.
      case Cache::not_utf8: cache_before = catalog_text(base, {"cache-\xff"}); break;
      case Cache::not_listed: cache_before = catalog_text(base, {"cache-a"}, false); break;
    }
    if (cache_before) {
      ASSERT_TRUE(create_folders(cache_dir));
      ASSERT_TRUE(write_file_atomic(cache_path, *cache_before));
    }
    MapEnv env{{"APPDATA", dir / "appdata"}};
    const std::string dev_text = catalog_text(base, {"dev-a"});
    switch (c.override_) {
      case Override::unset: break;
      // An empty, missing or unusable override is expected to be ignored, so those rows fall
      // through to the online catalog.
      case Override::empty: env.set("OVLEN_HUB_CATALOG", ""); break;
      case Override::missing_file: env.set("OVLEN_HUB_CATALOG", dir / "no-such.json"); break;
      case Override::valid: env.set("OVLEN_HUB_CATALOG", dir.write("dev.json", dev_text)); break;
      case Override::valid_url:
        server.route("/dev/catalog.json", Reply::text(dev_text));
        env.set("OVLEN_HUB_CATALOG", server.url("/dev/catalog.json"));
        break;
      case Override::not_listed:
        env.set("OVLEN_HUB_CATALOG", dir.write("dev.json", catalog_text(base, {"dev-a"}, false)));
        break;
      case Override::not_utf8:
        // Here the override's path itself is not valid UTF-8 while its content is fine; the row
        // expects the override to be skipped.
        dir.write("dev\xff.json", dev_text);
        env.set("OVLEN_HUB_CATALOG", dir / "dev\xff.json");
        break;
    }
    HubLoadOptions options;
    options.env = &env;
    options.bundled_catalog = catalog_text(base, {"bundled-a"});

    Hub hub;
    const nlohmann::json view = parse(hub_load(hub, options));
    EXPECT_EQ(view.value("source", ""), c.source);
    ASSERT_FALSE(view["products"].empty());
    EXPECT_EQ(view["products"][0]["id"], c.first_id);
    std::size_t online_requests = 0;
    for (const auto& r : server.requests()) online_requests += r.path() == "/plugins/catalog.json";
    // An unreachable row never counts a fetch, because the request goes to another address.
    EXPECT_EQ(online_requests, c.online_requested && c.online != Online::unreachable ? 1u : 0u);
    const Result<std::string> cache_after = read_file(cache_path);
    if (c.cache_written) {
      // Stored exactly as fetched: unfiltered, with its CR LF line ends and extra members.
      ASSERT_TRUE(cache_after);
      EXPECT_EQ(*cache_after, online_text);
    } else if (cache_before) {
      ASSERT_TRUE(cache_after);
      EXPECT_EQ(*cache_after, *cache_before);
    } else {
      // With no cache before and no online win, no cache file may appear.
      EXPECT_FALSE(cache_after);
    }
  }
}

TEST_F(HubLoadTest, ReleaseChecksKeepCatalogOrder) {
  const std::string text = catalog_text(base, {"slow", "gone", "broken", "ok"});
  // The first product's feed answers last.
  Reply slow = Reply::text(R"({"version":"2.0.0","notes":"","windows":"https://cdn.example.invalid/slow.exe"})");
  slow.head_delay = std::chrono::milliseconds(300);
  server.route("/plugins/updates/slow.json", slow);
  // A 404 feed leaves latest null with latest_error "not_found" and status "unreleased".
  server.route("/plugins/updates/gone.json", Reply::text("nope", 404));
  // A truncated JSON body gives latest_error "server" and status "offline", unlike the 404 case.
  server.route("/plugins/updates/broken.json", Reply::text("{", 200));
  server.route("/plugins/catalog.json", Reply::text(text));
  const nlohmann::json view = parse(hub_load(hub, options));
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"slow", "gone", "broken", "ok"}));
  const auto& p = view["products"];
  // An absolute download URL is kept as given, while the "ok" product's relative one is joined to
  // base.
  EXPECT_EQ(p[0]["latest"]["url"], "https://cdn.example.invalid/slow.exe");
  EXPECT_EQ(p[0]["status"], "available");
  EXPECT_TRUE(p[1]["latest"].is_null());
  EXPECT_EQ(p[1]["latest_error"], "not_found");
  EXPECT_EQ(p[1]["status"], "unreleased");
  EXPECT_EQ(p[2]["latest_error"], "server");
  EXPECT_EQ(p[2]["status"], "offline");
  EXPECT_EQ(p[3]["latest"]["url"], base + "dl/ok.exe");
  EXPECT_EQ(p[3]["latest_error"], "");
  // The hub holds the new list.
  const auto found = find_product(hub, "slow");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->latest->version, "2.0.0");
  // The hidden entry that catalog_text appends is not findable in the Hub.
  EXPECT_FALSE(find_product(hub, "hidden-one"));
}

TEST_F(HubLoadTest, CachedCatalogChecksAgainstItsOwnBaseUrl) {
  // The cached catalog names a different base URL than the compiled-in one, and the online fetch
  // fails.
  write_cache(catalog_text(server.url("/cachebase/"), {"cached"}));
  server.route("/plugins/catalog.json", Reply::text("down", 503));
  const nlohmann::json view = parse(hub_load(hub, options));
  EXPECT_EQ(view["source"], "cache");
  // Feeds of a cached catalog are fetched under that catalog's own base_url.
  EXPECT_EQ(requests_for("/cachebase/updates/cached.json"), 1u);
  EXPECT_EQ(view["products"][0]["latest"]["url"], server.url("/cachebase/dl/cached.exe"));
  // The next load still asks the compiled-in catalog's location first.
  ASSERT_TRUE(hub_load(hub, options));
  // The cache's base URL is not used for the next catalog fetch; the second load asks
  // /plugins/catalog.json again, for two requests in all.
  EXPECT_EQ(requests_for("/plugins/catalog.json"), 2u);
}

TEST_F(HubLoadTest, WithoutDataFolder) {
  // Without APPDATA there is no cache path, so nothing is written and a failed fetch goes straight
  // to the compiled-in catalog.
  env.unset("APPDATA");
  server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"online-a"})));
  EXPECT_EQ(parse(hub_load(hub, options))["source"], "online");
  EXPECT_FALSE(std::filesystem::exists(appdata()));
  server.route("/plugins/catalog.json", Reply::text("", 500));
  EXPECT_EQ(parse(hub_load(hub, options))["source"], "bundled");
}

TEST_F(HubLoadTest, CacheWriteFailureIsIgnored) {
  // A plain file where the data folder belongs makes the cache folders impossible to create; the
  // load must still return the online catalog.
  dir.write("appdata", "a file where the data folder should be");
  server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"online-a"})));
  EXPECT_EQ(parse(hub_load(hub, options))["source"], "online");
}

TEST_F(HubLoadTest, CacheFolderHoldsOnlyTheCatalog) {
  server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"online-a"})));
  // Two loads so the second writes over an existing cache; any other file left in the folder would
  // show up in the listing below.
  ASSERT_TRUE(hub_load(hub, options));
  ASSERT_TRUE(hub_load(hub, options));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(appdata() + "/DuvazorErazo/Hub"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"catalog.json"});
}

TEST_F(HubLoadTest, BrokenCompiledInCatalog) {
  server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"online-a"})));
  HubEntry kept;
  kept.product.id = "kept";
  kept.product.kind = "plugin";
  // A product set before the failing loads must survive each of them.
  replace_products(hub, {kept});
  // Each bad compiled-in text (broken JSON, empty, listing no plugins) makes the load fail even
  // though the online catalog is valid.
  for (const std::string& bad : std::vector<std::string>{"{", "", catalog_text(base, {"x"}, false)}) {
    options.bundled_catalog = bad;
    const Result<std::string> answer = hub_load(hub, options);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "catalog.json đóng gói phải hợp lệ");
    EXPECT_TRUE(find_product(hub, "kept"));
  }
  // An override that serves never needs the compiled-in catalog.
  env.set("OVLEN_HUB_CATALOG", dir.write("dev.json", catalog_text(base, {"dev-a"})));
  EXPECT_EQ(parse(hub_load(hub, options))["source"], "dev");
}

TEST_F(HubLoadTest, PreviousListStaysUntilTheChecksEnd) {
  HubEntry old;
  old.product.id = "old";
  old.product.kind = "plugin";
  replace_products(hub, {old});
  server.route("/plugins/catalog.json", Reply::text(catalog_text(base, {"new"})));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The future is captured by value, so the fallback holds its own shared_future while waiting.
  server.set_fallback([released](const test::RecordedRequest&) {
    released.wait();  // the feed answers only when the test says so
    return Reply::text(R"({"version":"1.0.0","notes":"","windows":"dl/new.exe"})");
  });
  auto load = std::async(std::launch::async, [&] { return hub_load(hub, options); });
  // Two requests means the catalog was fetched and the feed check has started but is blocked, so
  // the Hub must still hold the old list.
  server.wait_for_requests(2);  // the catalog and the feed
  EXPECT_TRUE(find_product(hub, "old"));
  EXPECT_FALSE(find_product(hub, "new"));
  EXPECT_EQ(build_hub_view(hub, "cache", env).products.at(0).product.id, "old");
  // The release must come before load.get(), or the load would wait on the blocked feed forever.
  release.set_value();
  EXPECT_EQ(parse(load.get())["source"], "online");
  EXPECT_FALSE(find_product(hub, "old"));
  EXPECT_TRUE(find_product(hub, "new"));
}

// Loads replace the list while lookups and views run on other threads; every
// reader sees a whole list, old or new.
TEST_F(HubLoadTest, ConcurrentLoadsLookupsAndViews) {
  test::StandIns stand_ins;
  stand_ins.add_reg();
  stand_ins.reg_key({std::string(test::kUninstallHkcu) + "\\App",
                     {{"DisplayName", "REG_SZ", "App"}, {"DisplayVersion", "REG_SZ", "1.0.0"}}});
  env.set("PATH", stand_ins.path_value());
  std::string text = catalog_text(base, {"p1", "p2", "p3"});
  // 13 is the length of "\"products\": [", so the app entry goes right after the bracket and
  // becomes the first product.
  text.insert(text.find("\"products\": [") + 13, R"({"id":"app","name":"App","kind":"app","app_name":"App"},)");
  server.route("/plugins/catalog.json", Reply::text(text));

  std::atomic<bool> done{false};
  std::atomic<int> lookups{0}, views{0};
  std::thread lookup([&] {
    while (!done) {
      const auto found = find_product(hub, "p2");
      if (found) {
        // A lookup may find nothing before the first load finishes, but any product it finds must
        // be whole.
        EXPECT_EQ(found->product.name, "p2");
      }
      ++lookups;
    }
  });
  std::thread viewer([&] {
    while (!done) {
      const HubView view = build_hub_view(hub, "online", env);
      // A view has either no products, before the first load, or all four (app plus three plugins,
      // hidden entry left out); any other count would mean a partly replaced list.
      EXPECT_TRUE(view.products.empty() || view.products.size() == 4u);
      (void)serialize_hub_view(view);
      ++views;
    }
  });
  for (int i = 0; i < 4; ++i) {
    const nlohmann::json view = parse(hub_load(hub, options));
    EXPECT_EQ(ids_of(view), (std::vector<std::string>{"app", "p1", "p2", "p3"}));
    EXPECT_EQ(view["products"][0]["installed"]["version"], "1.0.0");
  }
  done = true;
  lookup.join();
  viewer.join();
  // Both readers must have run at least once, so the loads really overlapped with reads.
  EXPECT_GT(lookups.load(), 0);
  EXPECT_GT(views.load(), 0);
}

}  // namespace
}  // namespace ovlen
