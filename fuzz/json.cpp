// parse_json, the raw tree reader under every record reader.
//  - What it accepts, nlohmann's own parser accepts too; what nlohmann accepts
//    it refuses only for a byte-order mark, a NUL byte or depth.
//  - Every string and key it gives is valid UTF-8; the tree is no deeper than
//    the limit, and parsing with exactly the tree's depth as limit still works
//    while one less fails.
//  - Written back as text (duplicates, member order and number texts kept),
//    the tree reads again as the same tree.
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "platform/json.hpp"
#include "platform/utf8.hpp"

using ovlen::JsonValue;
using ovlen::fuzz::check;

namespace {

std::size_t depth_of(const JsonValue& v) {
  std::size_t inner = 0;
  for (const auto& item : v.items) inner = std::max(inner, depth_of(item));
  for (const auto& m : v.members) inner = std::max(inner, depth_of(m.value));
  return v.is_array() || v.is_object() ? inner + 1 : 0;
}

bool strings_valid(const JsonValue& v) {
  if (v.is_string() && !ovlen::is_valid_utf8(v.text)) return false;
  for (const auto& item : v.items)
    if (!strings_valid(item)) return false;
  for (const auto& m : v.members)
    if (!ovlen::is_valid_utf8(m.key) || !strings_valid(m.value)) return false;
  return true;
}

std::string quoted(const std::string& text) { return ovlen::dump_json(nlohmann::json(text)); }

void write(const JsonValue& v, std::string& out) {
  using K = JsonValue::Kind;
  switch (v.kind) {
    case K::null: out += "null"; break;
    case K::boolean: out += v.boolean ? "true" : "false"; break;
    case K::integer: out += std::to_string(v.integer); break;
    case K::unsigned_integer: out += std::to_string(v.unsigned_integer); break;
    case K::floating: out += v.text; break;
    case K::string: out += quoted(v.text); break;
    case K::array:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write(v.items[i], out);
      }
      out += ']';
      break;
    case K::object:
      out += '{';
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        out += quoted(v.members[i].key);
        out += ':';
        write(v.members[i].value, out);
      }
      out += '}';
      break;
  }
}

bool same(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.integer != b.integer ||
      a.unsigned_integer != b.unsigned_integer || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  // Same source text, same double (NaN cannot arise from JSON text).
  if (a.floating != b.floating) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!same(a.items[i], b.items[i])) return false;
  for (std::size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  const auto tree = ovlen::parse_json(text);
  const bool plain = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
  if (!tree) {
    if (plain && nlohmann::json::accept(text))
      check(tree.error().starts_with("nesting deeper"), "refuses what nlohmann accepts only for depth");
    return 0;
  }
  check(plain, "no byte-order mark or NUL byte is accepted");
  check(nlohmann::json::accept(text), "nlohmann accepts what parse_json accepts");
  check(strings_valid(*tree), "strings and keys are valid UTF-8");
  const std::size_t depth = depth_of(*tree);
  check(depth <= ovlen::kJsonDepthLimit, "tree within the depth limit");
  check(bool(ovlen::parse_json(text, depth)), "parses with its own depth as the limit");
  if (depth > 0) check(!ovlen::parse_json(text, depth - 1), "fails with one level less");
  (void)ovlen::invalid_type_text(*tree, "x");

  std::string again;
  write(*tree, again);
  const auto reread = ovlen::parse_json(again);
  check(bool(reread), "written tree reads again");
  check(same(*tree, *reread), "written tree reads as the same tree");
  return 0;
}
