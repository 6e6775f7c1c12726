// The shared hub state: the products of the last catalog load and the flag
// that lets one install or uninstall run at a time.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/types.hpp"
#include "platform/error_code.hpp"

namespace ovlen {

struct HubEntry {
  catalog::Product product;
  std::optional<catalog::Latest> latest;  // present when the release check succeeded
  std::string latest_error;               // otherwise its error code
};

struct Hub {
  std::mutex products_lock;           // the product lock; guards `products`
  std::vector<HubEntry> products;     // catalog order
  std::atomic<bool> busy{false};      // an install or uninstall runs
};

struct FoundProduct {
  catalog::Product product;
  std::optional<catalog::Latest> latest;
};

// Copies of the first entry whose id matches exactly, or "unknown".
Result<FoundProduct> find_product(Hub& hub, std::string_view id);

// Replaces the whole product list in one hold of the product lock.
void replace_products(Hub& hub, std::vector<HubEntry> entries);

}  // namespace ovlen
