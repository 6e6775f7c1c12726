#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/release_checks.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::catalog {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::RecordedRequest;
using test::Reply;

// Builds a minimal plugin product whose name copies its id. An empty feed means the product has no
// feed at all.
Product product_with_feed(std::string id, std::string feed) {
  Product p;
  p.id = std::move(id);
  p.name = p.id;
  p.kind = "plugin";
  p.feed = std::move(feed);
  return p;
}

// Flattens a result to one string, so a whole run can be checked with a single vector comparison.
std::string version_or_error(const Result<Latest>& r) { return r ? "version " + r->version : "error " + r.error(); }

TEST(CheckLatestReleases, NoProductsGiveNoResults) {
  EXPECT_TRUE(check_latest_releases({}, "https://example.invalid/plugins/").empty());
}

TEST(CheckLatestReleases, KeepsCatalogOrderWithMixedOutcomes) {
  HttpServer server;
  test::TempDir dir;
  dir.write("local.json", R"({"version":"0.5"})");
  // The feed says "v1.0" but the expected result is "version 1.0", so a leading v is dropped from
  // reported versions.
  server.route("/plugins/a.json", Reply::text(R"({"version":"v1.0"})"));
  // A 404 maps to the error not_found and the 503 below to the error server. Product b, which has
  // an empty feed, also reports not_found.
  server.route("/plugins/c.json", Reply::text("gone", 404));
  server.route("/plugins/d.json", Reply::text("down", 503));
  const std::vector<Product> products = {
      product_with_feed("a", "a.json"),
      product_with_feed("b", ""),
      product_with_feed("c", "c.json"),
      product_with_feed("d", "d.json"),
      product_with_feed("e", "file://" + (dir / "local.json")),
      product_with_feed("f", server.url("/plugins/a.json")),
  };
  const auto results = check_latest_releases(products, server.url("/plugins/"));
  std::vector<std::string> got;
  for (const auto& r : results) got.push_back(version_or_error(r));
  EXPECT_EQ(got, (std::vector<std::string>{"version 1.0", "error not_found", "error not_found", "error server",
                                           "version 0.5", "version 1.0"}));
  EXPECT_EQ(server.request_count(), 4u);  // no request for the product without a feed or the local one
}

TEST(CheckLatestReleases, ManyMoreProductsThanThreadsAllGetTheirOwnResult) {
  HttpServer server;
  server.set_fallback([](const RecordedRequest& request) {
    // "/feeds/<n>.json" answers version 1.<n>.
    const std::string path = request.path();
    // Cuts the 7-character prefix "/feeds/" and the 5-character suffix ".json". For
    // "/feeds/12.json" that leaves "12", which is answered as version 1.12.
    const std::string n = path.substr(7, path.size() - 7 - 5);
    return Reply::text(R"({"version":"1.)" + n + R"("})");
  });
  std::vector<Product> products;
  // Gives more products than kMaxReleaseCheckThreads. Each result must still sit at its own
  // product's index, and the version number encodes that index.
  const std::size_t count = kMaxReleaseCheckThreads * 2 + 3;
  for (std::size_t i = 0; i < count; ++i)
    products.push_back(product_with_feed("p" + std::to_string(i), "feeds/" + std::to_string(i) + ".json"));
  const auto results = check_latest_releases(products, server.url("/"));
  ASSERT_EQ(results.size(), count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(version_or_error(results[i]), "version 1." + std::to_string(i));
  // Exactly one request per product, so there are no retries and no duplicate fetches.
  EXPECT_EQ(server.request_count(), count);
}

// Every feed answers only once all requests have arrived, so the checks must
// be in flight together; the answers then go out last product first.
TEST(CheckLatestReleasesConcurrency, AllChecksAreInFlightTogetherAndFinishInAnyOrder) {
  constexpr int kProducts = 12;
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  int next_to_answer = kProducts - 1;

  HttpServer server;
  server.set_fallback([&](const RecordedRequest& request) {
    // The feed name is the product index, so the path "/7" gives index 7.
    const int index = std::stoi(request.path().substr(1));
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    // Each handler blocks until all 12 requests have arrived. If fewer checks ran at once, this
    // wait would time out after 20 seconds and the handler would answer 500.
    const bool together = changed.wait_for(lock, 20s, [&] { return arrived == kProducts; });
    // Handlers then answer strictly from index 11 down to 0. Each decrement below releases the
    // handler with the next lower index.
    const bool in_turn = changed.wait_for(lock, 20s, [&] { return next_to_answer == index; });
    // Decremented even after a timed-out wait, so a failing handler does not also hold up the ones
    // after it.
    --next_to_answer;
    changed.notify_all();
    // A 500 turns this product's result into an error, so the version check below fails for it.
    if (!together || !in_turn) return Reply::text("the checks did not overlap", 500);
    return Reply::text(R"({"version":")" + std::to_string(index) + R"("})");
  });

  std::vector<Product> products;
  for (int i = 0; i < kProducts; ++i) products.push_back(product_with_feed("p" + std::to_string(i), std::to_string(i)));
  ReleaseCheckOptions options;
  // 60 seconds is longer than the two 20-second waits a handler may spend. A handler that gives up
  // therefore still answers before the fetch itself times out.
  options.fetch.timeout = 60s;
  const auto results = check_latest_releases(products, server.url("/"), options);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kProducts));
  for (int i = 0; i < kProducts; ++i) EXPECT_EQ(version_or_error(results[i]), "version " + std::to_string(i));
}

}  // namespace
}  // namespace ovlen::catalog
