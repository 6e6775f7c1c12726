// Reading and writing the catalog's records: bilingual texts and products.
//
// Readers work on the raw JSON tree (platform/json.hpp). Each record is read
// from its object form (members by exact, case-sensitive name, in any order;
// a repeated member is an error; unknown members are skipped) or from its
// positional form (an array of the members' values in declaration order).
// A member given as null or as a value of another JSON kind is an error, never
// a missing member. Errors are returned as values.
//
// Writers produce nlohmann::ordered_json with every member present, in
// declaration order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/types.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

// Type names used in "invalid type: ..., expected <name>" errors.
inline constexpr std::string_view kTextTypeName = "struct Text";
inline constexpr std::string_view kTextListTypeName = "struct TextList";
inline constexpr std::string_view kProductTypeName = "struct Product";

Result<Text> deserialize_text(const JsonValue& value);
Result<TextList> deserialize_text_list(const JsonValue& value);

// The member number (0 for `id` to 21 for `hidden`) of an exact member name.
std::optional<int> product_field_index(std::string_view name);

// The member name of a member number (0 to 21).
std::string_view product_field_name(int index);

Result<Product> deserialize_product(const JsonValue& value);

// Every element of an array as a Product, in document order; the first
// element that fails fails the whole list.
Result<std::vector<Product>> deserialize_product_list(const JsonValue& value);

// {"vi":"...","en":"..."}
nlohmann::ordered_json serialize_text(const Text& text);
// {"vi":[...],"en":[...]}
nlohmann::ordered_json serialize_text_list(const TextList& list);

// Writes the 22 members in declaration order into `object`, which the caller
// has opened (an object, or null, which becomes an empty object first); the
// caller adds its own members after them. Any other kind of value is left
// untouched.
void serialize_product(const Product& product, nlohmann::ordered_json& object);

// An independent copy of every text, list element and download entry.
Product clone_product(const Product& product);

}  // namespace ovlen::catalog
