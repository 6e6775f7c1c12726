/*
 * Tests parse_json, the kind and error texts, and the dump functions. A parse result is either a
 * JsonValue tree, whose objects keep members as an ordered list of key/value pairs, or a non-empty
 * error text. Optional arguments set the depth limit and choose what happens to numbers beyond the
 * double range: by default they are refused, and with keep they become infinite floating values
 * that still carry their source text.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ovlen {
namespace {

TEST(ParseJson, KeepsRepeatedMembersInDocumentOrder) {
  // Duplicate keys are neither merged nor refused; all three pairs stay in source order.
  auto v = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok()) << v.error();
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_EQ(v->members[2].value.as_i64(), 3);
  EXPECT_EQ(v->find("b")->as_i64(), 1);  // find gives the first
}

TEST(ParseJson, ReadsEveryKind) {
  // 18446744073709551615 is the largest unsigned 64-bit value, so only as_u64 holds it, while -5
  // has no u64. Leading space and trailing space, CR, LF and tab are accepted.
  auto v = parse_json(" [null, true, -5, 18446744073709551615, 1.5e0, \"x\\u00e9\", [], {}] \r\n\t");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& items = v->items;
  ASSERT_EQ(items.size(), 8u);
  EXPECT_TRUE(items[0].is_null());
  EXPECT_TRUE(items[1].is_bool() && items[1].boolean);
  EXPECT_EQ(items[2].integer, -5);
  EXPECT_EQ(items[3].as_u64(), 18446744073709551615ull);
  EXPECT_FALSE(items[3].as_i64().has_value());
  EXPECT_FALSE(items[2].as_u64().has_value());
  EXPECT_EQ(items[4].kind, JsonValue::Kind::floating);
  EXPECT_EQ(items[5].text, "x\xC3\xA9");
  EXPECT_TRUE(items[6].is_array() && items[6].items.empty());
  EXPECT_TRUE(items[7].is_object() && items[7].members.empty());
}

TEST(ParseJson, RefusesBadInput) {
  // Exactly kJsonDepthLimit levels parse, and one more is refused, so the limit includes the
  // deepest allowed level.
  const std::string deep_ok = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
  const std::string too_deep = std::string(kJsonDepthLimit + 1, '[') + std::string(kJsonDepthLimit + 1, ']');
  const std::string very_deep(1'000'000, '[');
  EXPECT_TRUE(parse_json(deep_ok).ok());

  // The last text is built with an explicit length, so the NUL after the object is part of the
  // input and counts as trailing text.
  const std::string bad[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "{} x",            // trailing text
      "{}{}",
      "{\"a\":}",
      "{\"a\":1,}",
      "[1,]",
      "'x'",
      "\"\xC3\x28\"",  // invalid UTF-8 inside a string
      "\"\xFF\"",
      "{\"a\" 1}",
      "nul",
      "// comment\n{}",
      too_deep,
      very_deep,
      std::string("{\"a\":1}\0", 8),
  };
  for (const auto& text : bad) {
    auto v = parse_json(text);
    EXPECT_FALSE(v.ok()) << "accepted: " << text.substr(0, 40);
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

TEST(ParseJson, NumbersOutsideTheDoubleRange) {
  const std::string huge(400, '9');
  // Refused unless asked for; kept as infinite floating values with their text.
  for (const std::string& text : {std::string("1e400"), std::string("[-1e400]"), huge, "{\"a\":[" + huge + "]}"}) {
    EXPECT_FALSE(parse_json(text).ok()) << text.substr(0, 20);
  }
  // With keep, the quoted "1e400" stays a string and 2 stays an exact integer. The 400-digit
  // integer keeps its text but gives no u64, and so does its negative inside an object.
  auto kept = parse_json("[1e400,\"1e400\",-1E+400,2," + huge + ",1e-400,{\"k\":-" + huge + "},0.5]", kJsonDepthLimit,
                         OutOfRangeNumbers::keep);
  ASSERT_TRUE(kept.ok()) << kept.error();
  const auto& items = kept->items;
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].kind, JsonValue::Kind::floating);
  EXPECT_EQ(items[0].text, "1e400");
  EXPECT_TRUE(std::isinf(items[0].floating) && items[0].floating > 0);
  EXPECT_EQ(items[1].kind, JsonValue::Kind::string);
  EXPECT_EQ(items[1].text, "1e400");
  EXPECT_EQ(items[2].text, "-1E+400");
  EXPECT_TRUE(std::isinf(items[2].floating) && items[2].floating < 0);
  EXPECT_EQ(items[3].as_u64(), 2u);
  EXPECT_EQ(items[4].text, huge);
  EXPECT_FALSE(items[4].as_u64());
  EXPECT_EQ(items[5].kind, JsonValue::Kind::floating);  // below the range: zero, as always
  EXPECT_FALSE(std::isinf(items[5].floating));
  EXPECT_EQ(items[6].find("k")->text, "-" + huge);
  EXPECT_EQ(items[7].floating, 0.5);
  // Keeping them changes nothing else: bad input stays bad.
  for (const char* text : {"[1e400", "[01]", "[1e]", "[-]", "[1e400 1]", "[1.e400]"}) {
    EXPECT_FALSE(parse_json(text, kJsonDepthLimit, OutOfRangeNumbers::keep).ok()) << text;
  }
}

TEST(JsonKindText, NamesWhatWasFound) {
  auto v = parse_json(R"([null,true,false,7,-7,2.5,"s\"q",[],{}])");
  ASSERT_TRUE(v.ok());
  const char* expected[] = {"null", "boolean `true`", "boolean `false`", "integer `7`", "integer `-7`",
                            "floating point `2.5`", "string \"s\\\"q\"", "sequence", "map"};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(json_kind_text(v->items[i]), expected[i]);
  EXPECT_EQ(invalid_type_text(v->items[0], "struct Text"), "invalid type: null, expected struct Text");
}

TEST(DumpJson, ReplacesInvalidUtf8AndKeepsDeclaredOrder) {
  // ordered_json keeps insertion order, so z comes before a, and the 0xFF byte becomes three
  // replacement bytes. Plain json comes out sorted by key, and the pretty form indents by two
  // spaces.
  nlohmann::ordered_json o;
  o["z"] = "a\xFF" "b";
  o["a"] = 1;
  EXPECT_EQ(dump_json(o), "{\"z\":\"a\xEF\xBF\xBD" "b\",\"a\":1}");
  nlohmann::json sorted;
  sorted["z"] = 1;
  sorted["a"] = 2;
  EXPECT_EQ(dump_json(sorted), R"({"a":2,"z":1})");
  EXPECT_EQ(dump_json_pretty(sorted), "{\n  \"a\": 2,\n  \"z\": 1\n}");
}

}  // namespace
}  // namespace ovlen
