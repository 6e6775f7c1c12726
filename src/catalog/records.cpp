/*
 * Reads catalog records from a parsed JSON tree and writes them back as ordered_json. Overloaded
 * read_value and write_value functions each handle one member type. read_bilingual builds Text and
 * TextList from them, and the kFields table binds each Product member's name to reader and writer
 * instances chosen through pointers to members. deserialize_product walks that table by name for
 * the object form or by position for the array form, and serialize_product walks it in order.
 * Every reader stops at its first error and returns it.
 */
#include "catalog/records.hpp"

#include <bitset>
#include <iterator>
#include <string>
#include <utility>

namespace ovlen::catalog {
namespace {

using nlohmann::ordered_json;

// Each helper puts the member name in backticks, e.g. "duplicate field `id`".
Failure duplicate_field(std::string_view name) { return fail("duplicate field `" + std::string(name) + "`"); }
Failure missing_field(std::string_view name) { return fail("missing field `" + std::string(name) + "`"); }
Failure trailing_characters() { return fail("trailing characters"); }

// Member readers: each accepts exactly one JSON kind and sets `out` on success.

Status read_value(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return fail(invalid_type_text(v, "a string"));
  out = v.text;
  return {};
}

Status read_value(const JsonValue& v, bool& out) {
  if (!v.is_bool()) return fail(invalid_type_text(v, "a boolean"));
  out = v.boolean;
  return {};
}

// The list is built apart and moved into out only when every item is a string, so a failure leaves
// out unchanged; ["a",1] fails on the second item.
Status read_value(const JsonValue& v, std::vector<std::string>& out) {
  if (!v.is_array()) return fail(invalid_type_text(v, "a sequence"));
  std::vector<std::string> list;
  list.reserve(v.items.size());
  for (const auto& item : v.items) {
    if (!item.is_string()) return fail(invalid_type_text(item, "a string"));
    list.push_back(item.text);
  }
  out = std::move(list);
  return {};
}

Status read_value(const JsonValue& v, std::unordered_map<std::string, std::string>& out) {
  if (!v.is_object()) return fail(invalid_type_text(v, "a map"));
  std::unordered_map<std::string, std::string> map;
  for (const auto& m : v.members) {
    if (!m.value.is_string()) return fail(invalid_type_text(m.value, "a string"));
    map.insert_or_assign(m.key, m.value.text);  // a repeated key keeps its last value
  }
  out = std::move(map);
  return {};
}

Status read_value(const JsonValue& v, Text& out) {
  // Nested bilingual members go through the same reader as top-level ones, so each accepts both
  // the object and the array form.
  auto r = deserialize_text(v);
  if (!r) return r.failure();
  out = std::move(*r);
  return {};
}

Status read_value(const JsonValue& v, TextList& out) {
  auto r = deserialize_text_list(v);
  if (!r) return r.failure();
  out = std::move(*r);
  return {};
}

ordered_json write_value(const std::string& s) { return s; }
ordered_json write_value(bool b) { return b; }
ordered_json write_value(const std::vector<std::string>& list) {
  ordered_json out = ordered_json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}
ordered_json write_value(const std::unordered_map<std::string, std::string>& map) {
  ordered_json out = ordered_json::object();
  // Member order follows the unordered_map's iteration order, not the order the keys were read in.
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}
ordered_json write_value(const Text& text) { return serialize_text(text); }
ordered_json write_value(const TextList& list) { return serialize_text_list(list); }

// A bilingual record: members "vi" and "en", both optional, of one value type.
template <class Record>
Result<Record> read_bilingual(const JsonValue& v, std::string_view type_name) {
  // Members not given stay default-constructed, so {} yields a record with both languages empty.
  Record record;
  if (v.is_object()) {
    bool seen_vi = false;
    bool seen_en = false;
    for (const auto& m : v.members) {
      bool* seen = nullptr;
      decltype(record.vi)* target = nullptr;
      if (m.key == "vi") {
        seen = &seen_vi;
        target = &record.vi;
      } else if (m.key == "en") {
        seen = &seen_en;
        target = &record.en;
      } else {
        continue;
      }
      // Only a second "vi" or "en" is rejected; other keys were skipped above without any check,
      // so they may repeat.
      if (*seen) return duplicate_field(m.key);
      if (Status s = read_value(m.value, *target); !s) return s.failure();
      *seen = true;
    }
    return record;
  }
  if (v.is_array()) {
    // Array form: item 0 is vi and item 1 is en; [] and a single item are accepted with the rest
    // left empty.
    decltype(record.vi)* targets[] = {&record.vi, &record.en};
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      // A third item fails after the first two were read: ["a","b","c"] gives "trailing
      // characters".
      if (i >= 2) return trailing_characters();
      if (Status s = read_value(v.items[i], *targets[i]); !s) return s.failure();
    }
    return record;
  }
  // Any other JSON kind, null included, is an invalid-type error naming type_name.
  return fail(invalid_type_text(v, type_name));
}

// The 22 members of a product, in declaration order.
struct Field {
  std::string_view name;
  Status (*read)(const JsonValue&, Product&);
  ordered_json (*write)(const Product&);
};

// The pointer to member fixes the member type, and that type selects the read_value overload at
// compile time.
template <auto Member>
Status read_field(const JsonValue& v, Product& p) {
  return read_value(v, p.*Member);
}

template <auto Member>
ordered_json write_field(const Product& p) {
  return write_value(p.*Member);
}

// #member turns the member name into the table's text, so the JSON name is always the C++ member
// name.
#define OVLEN_PRODUCT_FIELD(member) \
  Field { #member, read_field<&Product::member>, write_field<&Product::member> }

constexpr Field kFields[] = {
    OVLEN_PRODUCT_FIELD(id),          OVLEN_PRODUCT_FIELD(name),
    OVLEN_PRODUCT_FIELD(kind),        OVLEN_PRODUCT_FIELD(icon),
    OVLEN_PRODUCT_FIELD(color),       OVLEN_PRODUCT_FIELD(category),
    OVLEN_PRODUCT_FIELD(tagline),     OVLEN_PRODUCT_FIELD(description),
    OVLEN_PRODUCT_FIELD(formats),     OVLEN_PRODUCT_FIELD(soon),
    OVLEN_PRODUCT_FIELD(aax_shipped), OVLEN_PRODUCT_FIELD(features),
    OVLEN_PRODUCT_FIELD(bundle),      OVLEN_PRODUCT_FIELD(app_name),
    OVLEN_PRODUCT_FIELD(win_exe),     OVLEN_PRODUCT_FIELD(win_silent_args),
    OVLEN_PRODUCT_FIELD(feed),        OVLEN_PRODUCT_FIELD(feed_kind),
    OVLEN_PRODUCT_FIELD(downloads),   OVLEN_PRODUCT_FIELD(pkg_ids),
    OVLEN_PRODUCT_FIELD(manual),      OVLEN_PRODUCT_FIELD(hidden),
};

#undef OVLEN_PRODUCT_FIELD

// Keeps the table and kProductFieldCount in step; the bitset and the loops below index by that
// count.
static_assert(std::size(kFields) == kProductFieldCount);

// The first three members are required.
constexpr int kRequiredFields = 3;

}  // namespace

Result<Text> deserialize_text(const JsonValue& value) { return read_bilingual<Text>(value, kTextTypeName); }

Result<TextList> deserialize_text_list(const JsonValue& value) {
  return read_bilingual<TextList>(value, kTextListTypeName);
}

std::optional<int> product_field_index(std::string_view name) {
  for (int i = 0; i < kProductFieldCount; ++i)
    if (kFields[i].name == name) return i;
  return std::nullopt;
}

std::string_view product_field_name(int index) {
  // An out-of-range number gives an empty name, never a read past the table.
  if (index < 0 || index >= kProductFieldCount) return {};
  return kFields[index].name;
}

Result<Product> deserialize_product(const JsonValue& value) {
  Product product;
  if (value.is_object()) {
    // Bit i records that member i was read, catching repeats by field number.
    std::bitset<kProductFieldCount> set;
    for (const auto& m : value.members) {
      const auto index = product_field_index(m.key);
      if (!index) continue;  // not a member: skipped, may repeat
      if (set[*index]) return duplicate_field(m.key);
      if (Status s = kFields[*index].read(m.value, product); !s) return s.failure();
      set[*index] = true;
    }
    // Required members are checked only after every member was read, so a bad type anywhere is
    // reported first; {"id":"a","name":"b"} gives "missing field `kind`".
    for (int i = 0; i < kRequiredFields; ++i)
      if (!set[i]) return missing_field(kFields[i].name);
    return product;
  }
  if (value.is_array()) {
    const auto& items = value.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // A 23rd item fails after all 22 were read.
      if (i >= static_cast<std::size_t>(kProductFieldCount)) return trailing_characters();
      if (Status s = kFields[i].read(items[i], product); !s) return s.failure();
    }
    // Checked after reading, so a type error in an early item wins; ["a","b"] gives "invalid
    // length 2, expected struct Product with 22 elements", while 3 to 22 well-typed items are
    // accepted.
    if (items.size() < static_cast<std::size_t>(kRequiredFields))
      return fail("invalid length " + std::to_string(items.size()) + ", expected " + std::string(kProductTypeName) +
                  " with " + std::to_string(kProductFieldCount) + " elements");
    return product;
  }
  return fail(invalid_type_text(value, kProductTypeName));
}

Result<std::vector<Product>> deserialize_product_list(const JsonValue& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<Product> products;
  products.reserve(value.items.size());
  for (const auto& item : value.items) {
    auto product = deserialize_product(item);
    if (!product) return product.failure();
    products.push_back(std::move(*product));
  }
  return products;
}

ordered_json serialize_text(const Text& text) {
  ordered_json out = ordered_json::object();
  // Both members are always written, even when empty.
  out["vi"] = text.vi;
  out["en"] = text.en;
  return out;
}

ordered_json serialize_text_list(const TextList& list) {
  ordered_json out = ordered_json::object();
  out["vi"] = write_value(list.vi);
  out["en"] = write_value(list.en);
  return out;
}

void serialize_product(const Product& product, ordered_json& object) {
  if (object.is_null()) object = ordered_json::object();
  if (!object.is_object()) return;
  // operator[] on a key already present overwrites its value in place, so an object that held
  // these names keeps their earlier positions.
  for (const auto& field : kFields) object[std::string(field.name)] = field.write(product);
}

// The defaulted copy constructor copies every string, vector and map by value.
Product clone_product(const Product& product) { return product; }

}  // namespace ovlen::catalog
