#include "hub/hub.hpp"

namespace ovlen {

Result<FoundProduct> find_product(Hub& hub, std::string_view id) {
  std::lock_guard lock(hub.products_lock);
  for (const HubEntry& entry : hub.products) {
    if (entry.product.id == id) return FoundProduct{entry.product, entry.latest};
  }
  return fail(ErrorCode::unknown);
}

void replace_products(Hub& hub, std::vector<HubEntry> entries) {
  std::lock_guard lock(hub.products_lock);
  hub.products.swap(entries);
  entries.clear();  // the old entries are released under the lock
}

}  // namespace ovlen
