// The release checks of one catalog load, run together.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalog/feed.hpp"
#include "catalog/types.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

// Upper bound on the threads of one run of checks; a larger catalog shares them.
inline constexpr std::size_t kMaxReleaseCheckThreads = 64;

// Checks every product's latest release (one fetch_latest_release each, all
// at once) against one copy of the catalog's base URL and returns the
// outcomes in catalog order, whatever order they finish in. Never throws.
std::vector<Result<Latest>> check_latest_releases(const std::vector<Product>& products, std::string base_url,
                                                  const ReleaseCheckOptions& options = {});

}  // namespace ovlen::catalog
