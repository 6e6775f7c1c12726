#include "catalog/release_checks.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "catalog/fetch_error.hpp"

namespace ovlen::catalog {

std::vector<Result<Latest>> check_latest_releases(const std::vector<Product>& products, std::string base_url,
                                                  const ReleaseCheckOptions& options) {
  const std::size_t count = products.size();
  std::vector<std::optional<Result<Latest>>> outcomes(count);
  std::atomic<std::size_t> next{0};

  // Each worker takes the next unchecked product until none is left; every
  // outcome has its own slot, so the workers share nothing else.
  auto work = [&]() noexcept {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      // The border of each check: a fault counts as no reply.
      try {
        outcomes[i].emplace(fetch_latest_release(products[i], base_url, options));
      } catch (...) {
        outcomes[i].reset();  // filled in below
      }
    }
  };

  std::vector<std::thread> workers;
  const std::size_t wanted = std::min(count, kMaxReleaseCheckThreads);
  try {
    // The calling thread is one of the workers.
    workers.reserve(wanted > 0 ? wanted - 1 : 0);
    while (workers.size() + 1 < wanted) workers.emplace_back(work);
  } catch (...) {
    // Fewer threads than wanted: the ones that started share the work.
  }
  work();
  for (std::thread& worker : workers) worker.join();

  std::vector<Result<Latest>> results;
  results.reserve(count);
  for (std::optional<Result<Latest>>& outcome : outcomes) {
    if (outcome) {
      results.push_back(std::move(*outcome));
    } else {
      results.push_back(fetch_failure(FetchError::network));
    }
  }
  return results;
}

}  // namespace ovlen::catalog
