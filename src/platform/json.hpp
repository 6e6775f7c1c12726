// JSON reading and writing.
//
// Reading builds a raw tree that keeps every object member in document order,
// repeated keys included, so that record readers can apply their own rules
// (duplicates, null versus missing, positional forms). The parser refuses a
// byte-order mark, text after the value, invalid UTF-8 and nesting deeper than
// the limit, and never throws.
//
// Writing uses nlohmann::ordered_json where member order is fixed and plain
// nlohmann::json where keys are sorted; dump_json replaces invalid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ovlen {

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

  // Non-negative integers arrive as unsigned_integer, negative ones as integer.
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // the string value; for a floating number its source text
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  bool is_null() const { return kind == Kind::null; }
  bool is_bool() const { return kind == Kind::boolean; }
  bool is_string() const { return kind == Kind::string; }
  bool is_array() const { return kind == Kind::array; }
  bool is_object() const { return kind == Kind::object; }
  bool is_number() const {
    return kind == Kind::integer || kind == Kind::unsigned_integer || kind == Kind::floating;
  }

  // The value of an integer that fits, or none (also for floating numbers).
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;

  // The first member with exactly this key, or nullptr (also for non-objects).
  const JsonValue* find(std::string_view key) const;
  // The string value of member `key`, or nullptr when absent or not a string.
  const std::string* find_string(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline constexpr std::size_t kJsonDepthLimit = 128;

// What the parser does with a well-formed number outside the double range
// (1e400, -1e400, a 400-digit integer).
enum class OutOfRangeNumbers : std::uint8_t {
  refuse,  // the text does not parse
  // Kept as a floating value of infinite size whose `text` is the number as
  // written: a reader that skips the member never notices, a reader that
  // expects another kind refuses it, and as_i64/as_u64 give none.
  keep,
};

// Parses exactly one JSON value; only JSON white space may surround it.
Result<JsonValue> parse_json(std::string_view text, std::size_t depth_limit = kJsonDepthLimit,
                             OutOfRangeNumbers numbers = OutOfRangeNumbers::refuse);

// How an error text names the kind of value found: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string json_kind_text(const JsonValue& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_text(const JsonValue& found, std::string_view expected);

// Compact text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_json(const nlohmann::ordered_json& value);
std::string dump_json(const nlohmann::json& value);
// Pretty text with a two-space indent.
std::string dump_json_pretty(const nlohmann::ordered_json& value);
std::string dump_json_pretty(const nlohmann::json& value);

}  // namespace ovlen
