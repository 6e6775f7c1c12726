// The catalog document: reading it, choosing its listed products, and the
// catalog compiled into the program.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "catalog/types.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

inline constexpr std::string_view kCatalogTypeName = "struct Catalog";

// Reads a Catalog from its object form ("base_url", "products"; other members
// such as "schema" are skipped) or its positional form [base_url, products].
Result<Catalog> deserialize_catalog(const JsonValue& value);

// Reads a whole text holding one Catalog: no byte-order mark, nothing but JSON
// white space after the value.
Result<Catalog> parse_catalog_json(std::string_view text);

// A product is listed when it is not hidden, its id is not empty and its kind
// is exactly "plugin" or "app".
bool is_listed(const Product& product);

// Removes every product that is not listed; the others keep their order.
void retain_listed_products(std::vector<Product>& products);

// The catalog of a source's text with only its listed products, or none when
// the text does not read or leaves no listed product. The reason is dropped.
std::optional<Catalog> parse_catalog(std::string_view text);

// The catalog document compiled into the program (UTF-8, CR LF line ends); its
// base_url is the build's default base URL.
std::string_view bundled_catalog_text();

}  // namespace ovlen::catalog
