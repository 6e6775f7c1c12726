#include "hub/hub_load.hpp"

#include <exception>

#include "catalog/catalog.hpp"
#include "catalog/fetch.hpp"
#include "catalog/location.hpp"
#include "catalog/release_checks.hpp"
#include "hub/hub_view.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/utf8.hpp"

namespace ovlen {
namespace {

const Env& env_of(const HubLoadOptions& options) { return options.env ? *options.env : system_env(); }

std::optional<catalog::Catalog> fetch_catalog(std::string_view location, const HubLoadOptions& options,
                                              std::string* text_out = nullptr) {
  Result<std::string> text = catalog::fetch_text(location, options.fetch);
  if (!text) return std::nullopt;
  std::optional<catalog::Catalog> parsed = catalog::parse_catalog(*text);
  if (parsed && text_out) *text_out = std::move(*text);
  return parsed;
}

}  // namespace

Result<CatalogChoice> load_catalog(const HubLoadOptions& options) {
  const Env& env = env_of(options);

  // 1. The override, read at every load; a value that is not UTF-8 text is passed over.
  if (const auto location = env.get(kCatalogOverrideVariable); location && is_valid_utf8(*location)) {
    if (auto chosen = fetch_catalog(*location, options)) return CatalogChoice{std::move(*chosen), "dev"};
  }

  // 2. The cache file, when there is a data folder.
  const std::optional<std::string> folder = data_dir(env);
  std::optional<std::string> cache_path;
  if (folder) cache_path = join_path(*folder, "catalog.json");

  // 3. The compiled-in catalog; the online location is always built from it.
  std::optional<catalog::Catalog> bundled = catalog::parse_catalog(
      options.bundled_catalog ? std::string_view(*options.bundled_catalog) : catalog::bundled_catalog_text());
  if (!bundled) return fail(std::string(kBundledCatalogInvalid));

  // 4. The online catalog; only an accepted text is cached, exactly as fetched.
  std::string online_text;
  if (auto online = fetch_catalog(catalog::resolve_url(bundled->base_url, "catalog.json"), options, &online_text)) {
    if (cache_path) {
      (void)create_folders(*folder);
      // Temporary file and rename: concurrent loads never leave a mixed file.
      (void)write_file_atomic(*cache_path, online_text);
    }
    return CatalogChoice{std::move(*online), "online"};
  }

  // 5. The cached copy of an earlier online catalog.
  if (cache_path) {
    if (Result<std::string> text = read_file(*cache_path); text && is_valid_utf8(*text)) {
      if (auto cached = catalog::parse_catalog(*text)) return CatalogChoice{std::move(*cached), "cache"};
    }
  }

  // 6. The compiled-in catalog.
  return CatalogChoice{std::move(*bundled), "bundled"};
}

std::vector<HubEntry> build_hub_entries(std::vector<catalog::Product> products,
                                        std::vector<Result<catalog::Latest>> results) {
  std::vector<HubEntry> entries;
  entries.reserve(products.size());
  for (std::size_t i = 0; i < products.size(); ++i) {
    HubEntry entry{std::move(products[i]), std::nullopt, ""};
    if (i < results.size()) {
      if (results[i]) {
        entry.latest = std::move(*results[i]);
      } else {
        entry.latest_error = results[i].error();
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::string> hub_load(Hub& hub, const HubLoadOptions& options) {
  try {
    Result<CatalogChoice> choice = load_catalog(options);
    if (!choice) return choice.failure();
    catalog::Catalog& chosen = choice->catalog;
    // All checks run together against the chosen catalog's base URL.
    std::vector<Result<catalog::Latest>> results =
        catalog::check_latest_releases(chosen.products, chosen.base_url, options.checks);
    replace_products(hub, build_hub_entries(std::move(chosen.products), std::move(results)));
    return serialize_hub_view(build_hub_view(hub, std::move(choice->source), env_of(options)));
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("hub_load failed");
  }
}

}  // namespace ovlen
