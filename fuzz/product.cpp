// One product record alone (object or positional form), and the bilingual
// records it holds, read from the same tree.
//  - An accepted product written with serialize_product reads again as the
//    same product, and so do texts and text lists with their writers.
#include <cstdint>

#include "catalog/records.hpp"
#include "fuzz_check.hpp"
#include "platform/json.hpp"

using namespace ovlen::catalog;
using ovlen::fuzz::check;

namespace {

ovlen::JsonValue reread(const nlohmann::ordered_json& json) {
  auto tree = ovlen::parse_json(ovlen::dump_json(json));
  check(bool(tree), "written JSON reads again");
  return std::move(*tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tree = ovlen::parse_json(ovlen::fuzz::as_text(data, size));
  if (!tree) return 0;

  if (const auto product = deserialize_product(*tree)) {
    nlohmann::ordered_json object;
    serialize_product(*product, object);
    check(object.size() == static_cast<std::size_t>(kProductFieldCount), "every member written");
    const auto again = deserialize_product(reread(object));
    check(again && *again == *product, "product round trip");
    check(clone_product(*product) == *product, "clone equals");
  }
  if (const auto text = deserialize_text(*tree)) {
    const auto again = deserialize_text(reread(serialize_text(*text)));
    check(again && *again == *text, "text round trip");
  }
  if (const auto list = deserialize_text_list(*tree)) {
    const auto again = deserialize_text_list(reread(serialize_text_list(*list)));
    check(again && *again == *list, "text list round trip");
  }
  if (const auto list = deserialize_product_list(*tree)) {
    check(list->size() == tree->items.size(), "one product per element");
  }
  return 0;
}
