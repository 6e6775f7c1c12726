#include "platform/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace ovlen {
namespace {

// A number the parser cannot hold: its place among the document's numbers
// (in document order) and its text.
struct HugeNumber {
  std::size_t ordinal;
  std::string text;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Whether a well-formed number is too large for a double. Locale-independent;
// a number too small (1e-400) is not: it reads as zero.
bool above_double_range(std::string_view t) {
  double value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range either way: tell overflow from underflow by the decimal
  // exponent of the first significant digit.
  std::string_view mantissa = t.substr(0, t.find_first_of("eE"));
  long long exponent = 0;
  if (mantissa.size() < t.size()) {
    std::string_view e = t.substr(mantissa.size() + 1);
    if (!e.empty() && e.front() == '+') e.remove_prefix(1);
    const bool negative = !e.empty() && e.front() == '-';
    if (negative) e.remove_prefix(1);
    for (char c : e) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1'000'000'000) break;  // far beyond any double either way
    }
    if (negative) exponent = -exponent;
  }
  if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  if (const std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    return static_cast<long long>(whole.size() - first) - 1 + exponent > 0;
  }
  const std::size_t first = fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return false;  // zero
  return -static_cast<long long>(first) - 1 + exponent > 0;
}

// Finds the numbers outside the double range, outside strings, in document
// order, and gives the text with each of them written as 0 (a number of the
// same place in the token stream). Nothing is found: `huge` stays empty.
std::string mask_huge_numbers(std::string_view text, std::vector<HugeNumber>& huge) {
  std::string out;
  std::size_t copied = 0;  // text before this offset is in `out` (once anything was masked)
  std::size_t ordinal = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' || text[end] == 'E' ||
                                 text[end] == '+' || text[end] == '-')) {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    // A run that is no JSON number leaves the text malformed whatever it holds.
    if (is_json_number(token)) {
      if (above_double_range(token)) {
        huge.push_back(HugeNumber{ordinal, std::string(token)});
        out.append(text.substr(copied, i - copied));
        out.push_back('0');
        copied = end;
      }
      ++ordinal;
    }
    i = end;
  }
  if (!huge.empty()) out.append(text.substr(copied));
  return out;
}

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

  TreeBuilder(std::size_t depth_limit, std::vector<HugeNumber> huge)
      : depth_limit_(depth_limit), huge_(std::move(huge)) {}

  bool null() { return add(JsonValue{}); }
  bool boolean(bool b) {
    JsonValue v;
    v.kind = JsonValue::Kind::boolean;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t n) {
    if (take_huge()) return true;
    JsonValue v;
    v.kind = JsonValue::Kind::integer;
    v.integer = n;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) {
    if (take_huge()) return true;
    JsonValue v;
    v.kind = JsonValue::Kind::unsigned_integer;
    v.unsigned_integer = n;
    return add(std::move(v));
  }
  bool number_float(number_float_t n, const string_t& source) {
    if (take_huge()) return true;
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
  // Counts one number of the document; when it is one that was masked, adds
  // it as an infinite floating value with its own text instead.
  bool take_huge() {
    const std::size_t ordinal = numbers_++;
    if (next_huge_ >= huge_.size() || huge_[next_huge_].ordinal != ordinal) return false;
    HugeNumber& number = huge_[next_huge_++];
    JsonValue v;
    v.kind = JsonValue::Kind::floating;
    const double infinity = std::numeric_limits<double>::infinity();
    v.floating = number.text.starts_with('-') ? -infinity : infinity;
    v.text = std::move(number.text);
    add(std::move(v));
    return true;
  }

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
  std::vector<HugeNumber> huge_;
  std::size_t next_huge_ = 0;
  std::size_t numbers_ = 0;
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

Result<JsonValue> parse_json(std::string_view text, std::size_t depth_limit, OutOfRangeNumbers numbers) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // nlohmann's lexer takes a NUL byte for the end of the input; JSON has no place for one.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in JSON text");
  TreeBuilder builder(depth_limit, {});
  bool ok = false;
  try {
    // nlohmann refuses a number it cannot hold as a double; such numbers are
    // masked first and put back as they are read.
    std::string masked;
    if (numbers == OutOfRangeNumbers::keep) {
      std::vector<HugeNumber> huge;
      masked = mask_huge_numbers(text, huge);
      if (!huge.empty()) {
        text = masked;
        builder = TreeBuilder(depth_limit, std::move(huge));
      }
    }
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
