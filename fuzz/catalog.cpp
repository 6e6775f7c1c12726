// The catalog document (object and positional forms, products in either form).
//  - An accepted catalog, written with serialize_product under "base_url" and
//    "products", reads again as the same catalog.
//  - parse_catalog keeps exactly the listed products, in order.
#include <cstdint>

#include "catalog/catalog.hpp"
#include "catalog/records.hpp"
#include "fuzz_check.hpp"
#include "platform/json.hpp"

using namespace ovlen::catalog;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  const auto catalog = parse_catalog_json(text);
  const auto listed = parse_catalog(text);
  if (!catalog) {
    check(!listed, "parse_catalog refuses what parse_catalog_json refuses");
    return 0;
  }
  std::vector<Product> expected = catalog->products;
  retain_listed_products(expected);
  if (expected.empty()) {
    check(!listed, "no listed product gives none");
  } else {
    check(listed && listed->base_url == catalog->base_url && listed->products == expected,
          "parse_catalog keeps the listed products in order");
    for (const auto& p : listed->products) check(is_listed(p), "only listed products kept");
  }

  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["base_url"] = catalog->base_url;
  document["products"] = nlohmann::ordered_json::array();
  for (const auto& product : catalog->products) {
    nlohmann::ordered_json object;
    serialize_product(product, object);
    document["products"].push_back(std::move(object));
  }
  const auto again = parse_catalog_json(ovlen::dump_json(document));
  check(bool(again), "the written catalog reads again");
  check(again->base_url == catalog->base_url && again->products == catalog->products, "same catalog");
  return 0;
}
