#include "platform/json.hpp"

#include <utility>

namespace ovlen {
namespace {

// Builds the raw tree from nlohmann's SAX events. nlohmann's parser keeps its
// own state on the heap, so deep input cannot overflow the stack; the limit
// bounds the tree itself.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit TreeBuilder(std::size_t depth_limit) : depth_limit_(depth_limit) {}

  bool null() { return add(JsonValue{}); }
  bool boolean(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t n) {
    // nlohmann reports "-0" here; like every other non-negative integer it is unsigned.
    if (n >= 0) return number_unsigned(static_cast<number_unsigned_t>(n));
    JsonValue v;
    v.kind = JsonValue::Kind::integer;
    v.integer = n;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) {
    JsonValue v;
    v.kind = JsonValue::Kind::unsigned_integer;
    v.unsigned_integer = n;
    return add(std::move(v));
  }
  bool number_float(number_float_t n, const string_t& source) {
    JsonValue v;
    v.kind = JsonValue::Kind::floating;
    v.floating = n;
    v.text = source;
    return add(std::move(v));
  }
  bool string(string_t& s) {
    JsonValue v;
    v.kind = JsonValue::Kind::string;
    v.text = std::move(s);
    return add(std::move(v));
  }
  bool binary(binary_t&) { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(JsonValue::Kind::object); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail_with(ex.what());
  }

  std::string error;
  JsonValue root;

 private:
  bool fail_with(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // Places a finished value into its parent (or as the root); returns where it went.
  JsonValue* place(JsonValue&& value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    JsonValue& parent = *stack_.back();
    if (parent.kind == JsonValue::Kind::array) {
      parent.items.push_back(std::move(value));
      return &parent.items.back();
    }
    parent.members.push_back(JsonMember{std::move(pending_key_), std::move(value)});
    pending_key_.clear();
    return &parent.members.back().value;
  }

  bool add(JsonValue&& value) {
    place(std::move(value));
    return true;
  }

  bool open(JsonValue::Kind kind) {
    if (stack_.size() >= depth_limit_) return fail_with("nesting deeper than " + std::to_string(depth_limit_));
    JsonValue v;
    v.kind = kind;
    // Pointers stay valid: a container only grows while it is the innermost one.
    stack_.push_back(place(std::move(v)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t depth_limit_;
  std::vector<JsonValue*> stack_;
  std::string pending_key_;
};

template <class Json>
std::string dump_with(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  if (kind == Kind::integer) return integer;
  if (kind == Kind::unsigned_integer && unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(unsigned_integer);
  return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  if (kind == Kind::unsigned_integer) return unsigned_integer;
  if (kind == Kind::integer && integer >= 0) return static_cast<std::uint64_t>(integer);
  return std::nullopt;
}

const std::string* JsonValue::find_string(std::string_view key) const {
  const JsonValue* v = find(key);
  return v && v->is_string() ? &v->text : nullptr;
}

Result<JsonValue> parse_json(std::string_view text, std::size_t depth_limit) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // nlohmann's lexer takes a NUL byte for the end of the input; JSON has no place for one.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in JSON text");
  TreeBuilder builder(depth_limit);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(builder.root);
}

std::string json_kind_text(const JsonValue& value) {
  using K = JsonValue::Kind;
  switch (value.kind) {
    case K::null: return "null";
    case K::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case K::integer: return "integer `" + std::to_string(value.integer) + "`";
    case K::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case K::floating: return "floating point `" + value.text + "`";
    case K::string: return "string " + dump_json(nlohmann::json(value.text));
    case K::array: return "sequence";
    case K::object: return "map";
  }
  return "value";
}

std::string invalid_type_text(const JsonValue& found, std::string_view expected) {
  return "invalid type: " + json_kind_text(found) + ", expected " + std::string(expected);
}

std::string dump_json(const nlohmann::ordered_json& value) { return dump_with(value, -1); }
std::string dump_json(const nlohmann::json& value) { return dump_with(value, -1); }
std::string dump_json_pretty(const nlohmann::ordered_json& value) { return dump_with(value, 2); }
std::string dump_json_pretty(const nlohmann::json& value) { return dump_with(value, 2); }

}  // namespace ovlen
