// Checks the releases of 50 products whose feeds a local server answers after
// 200 ms each, and compares the wall time with that of a single check. The
// checks overlap, so the ratio should stay near 1 (target: at most 1.5); run
// one after the other it would be about 50.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/feed.hpp"
#include "catalog/release_checks.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ovlen::catalog::Product;

constexpr int kProducts = 50;
constexpr auto kFeedDelay = 200ms;
constexpr int kRounds = 3;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  ovlen::test::HttpServer server;
  server.set_fallback([](const ovlen::test::RecordedRequest&) {
    ovlen::test::Reply reply = ovlen::test::Reply::text(R"({"version":"1.2.0","notes":"Bench","windows":"x.exe"})");
    reply.head_delay = kFeedDelay;
    return reply;
  });
  const std::string base = server.url("/plugins/");

  std::vector<Product> products(kProducts);
  for (int i = 0; i < kProducts; ++i) {
    products[i].id = "product-" + std::to_string(i);
    products[i].name = products[i].id;
    products[i].kind = "plugin";
    products[i].feed = "feeds/" + products[i].id + ".json";
  }

  // Best of a few rounds for each figure, so that one slow start does not decide.
  double single = 1e300;
  double all = 1e300;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    if (!ovlen::catalog::fetch_latest_release(products[0], base).ok()) ++failures;
    single = std::min(single, milliseconds_since(start));

    start = Clock::now();
    const auto results = ovlen::catalog::check_latest_releases(products, base);
    all = std::min(all, milliseconds_since(start));
    failures += static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.ok(); }));
  }

  const double ratio = all / single;
  std::printf("release checks: %d products, feeds answered after %lld ms each, best of %d rounds\n", kProducts,
              static_cast<long long>(kFeedDelay.count()), kRounds);
  std::printf("  single check:     %8.1f ms\n", single);
  std::printf("  all %d checks:    %8.1f ms\n", kProducts, all);
  std::printf("  ratio all/single: %8.2f (target <= 1.50)%s\n", ratio, ratio <= 1.5 ? "" : "  MISSED");
  if (failures != 0) std::printf("  failed checks:    %d\n", failures);
  return failures == 0 ? 0 : 1;
}
