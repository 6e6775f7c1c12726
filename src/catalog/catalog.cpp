/*
 * Reads the catalog document into a Catalog and keeps only its listed products. parse_catalog runs
 * the whole chain: parse the text, read the object or array form, drop unlisted products, and
 * refuse a catalog that has none left.
 */
#include "catalog/catalog.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "catalog/records.hpp"

namespace ovlen::catalog {
namespace {

Status read_base_url(const JsonValue& v, Catalog& catalog) {
  if (!v.is_string()) return fail(invalid_type_text(v, "a string"));
  catalog.base_url = v.text;
  return {};
}

Status read_products(const JsonValue& v, Catalog& catalog) {
  auto products = deserialize_product_list(v);
  if (!products) return products.failure();
  catalog.products = std::move(*products);
  return {};
}

}  // namespace

// In the object form a missing member keeps its default, an unknown one is skipped and a repeated
// one fails. The array form reads by position: [] gives an empty catalog, and a third item fails
// only after the first two have been read.
Result<Catalog> deserialize_catalog(const JsonValue& value) {
  Catalog catalog;
  if (value.is_object()) {
    bool seen_base_url = false;
    bool seen_products = false;
    for (const auto& m : value.members) {
      if (m.key == "base_url") {
        if (seen_base_url) return fail("duplicate field `base_url`");
        if (Status s = read_base_url(m.value, catalog); !s) return s.failure();
        seen_base_url = true;
      } else if (m.key == "products") {
        if (seen_products) return fail("duplicate field `products`");
        if (Status s = read_products(m.value, catalog); !s) return s.failure();
        seen_products = true;
      }
    }
    return catalog;
  }
  if (value.is_array()) {
    const auto& items = value.items;
    if (items.size() >= 1)
      if (Status s = read_base_url(items[0], catalog); !s) return s.failure();
    if (items.size() >= 2)
      if (Status s = read_products(items[1], catalog); !s) return s.failure();
    if (items.size() > 2) return fail("trailing characters");
    return catalog;
  }
  // Any other kind of value, such as a string or a number, fails with a type error that names the
  // catalog type.
  return fail(invalid_type_text(value, kCatalogTypeName));
}

Result<Catalog> parse_catalog_json(std::string_view text) {
  // Members that are read over may hold any well-formed JSON, numbers outside
  // the double range included; the members read refuse them by kind.
  auto tree = parse_json(text, kJsonDepthLimit, OutOfRangeNumbers::keep);
  if (!tree) return tree.failure();
  return deserialize_catalog(*tree);
}

// The kind must match exactly, so "Plugin" or "plugin " is not listed.
bool is_listed(const Product& product) {
  return !product.hidden && !product.id.empty() && (product.kind == "plugin" || product.kind == "app");
}

void retain_listed_products(std::vector<Product>& products) {
  std::erase_if(products, [](const Product& p) { return !is_listed(p); });
}

std::optional<Catalog> parse_catalog(std::string_view text) {
  auto catalog = parse_catalog_json(text);
  if (!catalog) return std::nullopt;
  retain_listed_products(catalog->products);
  // A catalog whose products are all unlisted counts as unreadable.
  if (catalog->products.empty()) return std::nullopt;
  return std::move(*catalog);
}

}  // namespace ovlen::catalog
