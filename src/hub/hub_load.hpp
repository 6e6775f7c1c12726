// The catalog load: choose the catalog source, check every product's latest
// release, store the products in the hub and answer with the hub view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/feed.hpp"
#include "catalog/types.hpp"
#include "hub/hub.hpp"
#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen {

// The error of a load whose compiled-in catalog is not accepted (a broken build).
inline constexpr std::string_view kBundledCatalogInvalid = "catalog.json đóng gói phải hợp lệ";

// The environment variable naming a catalog that overrides every other source.
inline constexpr std::string_view kCatalogOverrideVariable = "OVLEN_HUB_CATALOG";

struct HubLoadOptions {
  const Env* env = nullptr;  // the system environment when null
  // Replaces the compiled-in catalog text; its base_url also gives the online
  // location. Tests point it at a local server.
  std::optional<std::string> bundled_catalog;
  catalog::FetchOptions fetch;          // catalog fetches
  catalog::ReleaseCheckOptions checks;  // release checks
};

struct CatalogChoice {
  catalog::Catalog catalog;
  std::string source;  // "dev", "online", "cache" or "bundled"
};

// The first usable source: the override, the online catalog (cached when
// accepted), the cached copy, the compiled-in catalog. Fails only when the
// compiled-in catalog is needed and not accepted.
Result<CatalogChoice> load_catalog(const HubLoadOptions& options = {});

// Pairs products and release results, both in catalog order.
std::vector<HubEntry> build_hub_entries(std::vector<catalog::Product> products,
                                        std::vector<Result<catalog::Latest>> results);

// The whole load; answers with the JSON text of the hub view. Never throws.
Result<std::string> hub_load(Hub& hub, const HubLoadOptions& options = {});

}  // namespace ovlen
