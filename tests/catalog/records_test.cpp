/*
 * Tests reading and writing catalog records: Text and TextList each hold a vi and an en side, and
 * Product has a fixed, numbered list of named members. Each reader takes a parsed JSON tree and
 * returns either the record or one error text, and the cases pin those texts exactly. A record may
 * be an object keyed by member name or a positional array. Repeated member names are errors, and
 * unknown keys are skipped. Writers emit every member in declaration order, and round-trip tests
 * require the written text to read back equal, with clone_product giving an independent copy.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/records.hpp"
#include "platform/json.hpp"

namespace ovlen::catalog {
namespace {

using nlohmann::ordered_json;

// A case expects either a record or the exact error text.
template <class Record>
struct ReadCase {
  std::string name;
  std::string json;
  std::variant<Record, std::string> expected;
};

// Parses each case's JSON first, so a parse failure stops that case before the reader runs. It
// then requires an exact match on either the record or the error text, and SCOPED_TRACE labels any
// failure with the case name and its source.
template <class Record, class Reader>
void check_cases(const std::vector<ReadCase<Record>>& cases, Reader reader) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.json);
    auto tree = parse_json(c.json);
    ASSERT_TRUE(tree.ok()) << tree.error();
    Result<Record> got = reader(*tree);
    if (const auto* want = std::get_if<Record>(&c.expected)) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), std::get<std::string>(c.expected));
    }
  }
}

// Returns a parse failure as the Result's error, so callers see parse and read errors in one form.
Result<Product> read_product(std::string_view json) {
  auto tree = parse_json(json);
  if (!tree) return tree.failure();
  return deserialize_product(*tree);
}

// The object form reads only the exact lowercase keys vi and en, compared after escapes are
// decoded, and a missing key leaves its side empty. The array form fills vi and then en by
// position, so one element leaves en empty.
TEST(DeserializeText, ObjectAndPositionalForms) {
  using C = ReadCase<Text>;
  check_cases<Text>(
      {
          C{"only vi", R"({"vi":"Xin chào"})", Text{"Xin chào", ""}},
          C{"only en", R"({"en":"Hello"})", Text{"", "Hello"}},
          C{"empty object", R"({})", Text{}},
          C{"order does not matter", R"({"en":"b","vi":"a"})", Text{"a", "b"}},
          C{"other keys are dropped whatever their value",
            R"({"x":{"deep":[1,null,{"y":true}]},"vi":"a","z":null,"z":[],"en":"b"})", Text{"a", "b"}},
          C{"keys are compared after unescaping", R"({"\u0076i":"a","e\u006e":"b"})", Text{"a", "b"}},
          C{"capital keys are other members", R"({"VI":"a","Vi":"b","EN":"c"})", Text{}},
          C{"two elements", R"(["a","b"])", Text{"a", "b"}},
          C{"one element", R"(["a"])", Text{"a", ""}},
          C{"no element", R"([])", Text{}},
          C{"escapes", R"({"vi":"a\"b\\c\n\u00e9"})", Text{"a\"b\\c\n\xC3\xA9", ""}},
      },
      deserialize_text);
}

// A repeated key fails as a duplicate without its second value being checked, so a null there does
// not change the error. A third array element gives the trailing-characters text. Type errors name
// the JSON kind, and for numbers and booleans they add the value in backticks.
TEST(DeserializeText, Errors) {
  using C = ReadCase<Text>;
  check_cases<Text>(
      {
          C{"vi twice with equal values", R"({"vi":"a","vi":"a"})", "duplicate field `vi`"},
          C{"en twice", R"({"en":"","vi":"x","en":"b"})", "duplicate field `en`"},
          C{"duplicate found before a later bad value", R"({"vi":"a","vi":null})", "duplicate field `vi`"},
          C{"three elements", R"(["a","b","c"])", "trailing characters"},
          C{"plain string", R"("x")", "invalid type: string \"x\", expected struct Text"},
          C{"null", "null", "invalid type: null, expected struct Text"},
          C{"number", "5", "invalid type: integer `5`, expected struct Text"},
          C{"true", "true", "invalid type: boolean `true`, expected struct Text"},
          C{"null member", R"({"vi":null})", "invalid type: null, expected a string"},
          C{"number member", R"({"en":1.5})", "invalid type: floating point `1.5`, expected a string"},
          C{"object member", R"({"vi":{}})", "invalid type: map, expected a string"},
          C{"list member", R"({"vi":["a"]})", "invalid type: sequence, expected a string"},
          C{"null element", R"([null])", "invalid type: null, expected a string"},
          C{"number element", R"(["a",2])", "invalid type: integer `2`, expected a string"},
      },
      deserialize_text);
}

// Same two forms as Text, but each side is a list, and the two lists may differ in length and keep
// repeated entries in order.
TEST(DeserializeTextList, ObjectAndPositionalForms) {
  using C = ReadCase<TextList>;
  check_cases<TextList>(
      {
          C{"only vi with two entries", R"({"vi":["a","b"]})", TextList{{"a", "b"}, {}}},
          C{"empty object", R"({})", TextList{}},
          C{"lists of different lengths", R"({"en":["x"],"vi":["a","b","a"]})", TextList{{"a", "b", "a"}, {"x"}}},
          C{"other keys dropped", R"({"vi":[],"x":"y","en":[""]})", TextList{{}, {""}}},
          C{"two elements", R"([["a"],["b","c"]])", TextList{{"a"}, {"b", "c"}}},
          C{"one element", R"([["a"]])", TextList{{"a"}, {}}},
          C{"no element", R"([])", TextList{}},
      },
      deserialize_text_list);
}

// Each side must be a sequence whose items are all strings, and null is not accepted as an empty
// list.
TEST(DeserializeTextList, Errors) {
  using C = ReadCase<TextList>;
  check_cases<TextList>(
      {
          C{"vi a plain string", R"({"vi":"a"})", "invalid type: string \"a\", expected a sequence"},
          C{"list holding a number", R"({"vi":["a",1]})", "invalid type: integer `1`, expected a string"},
          C{"list holding null", R"({"en":[null]})", "invalid type: null, expected a string"},
          C{"null member", R"({"vi":null})", "invalid type: null, expected a sequence"},
          C{"vi twice", R"({"vi":[],"vi":[]})", "duplicate field `vi`"},
          C{"three elements", R"([[],[],[]])", "trailing characters"},
          C{"plain string", R"("x")", "invalid type: string \"x\", expected struct TextList"},
          C{"null", "null", "invalid type: null, expected struct TextList"},
          C{"false", "false", "invalid type: boolean `false`, expected struct TextList"},
      },
      deserialize_text_list);
}

// A product with every member set, and its object and array forms.
Product full_product() {
  Product p;
  p.id = "ovlen-test";
  p.name = "Ovlen Test";
  p.kind = "plugin";
  p.icon = "bus";
  p.color = "#112233";
  p.category = {"Nén", "Compressor"};
  p.tagline = {"Dòng một", "Line one"};
  p.description = {"Mô tả \"đẹp\"", "A \\ description\n"};
  // The repeated entry must survive both reading and writing, so lists are never deduplicated.
  p.formats = {"VST3", "AU", "VST3"};
  p.soon = true;
  p.aax_shipped = true;
  p.features = {{"a", "b"}, {"c"}};
  p.bundle = "Ovlen Test";
  p.app_name = "Ovlen Test App";
  p.win_exe = "Ovlen Test.exe";
  p.win_silent_args = {"/S", "/D=C:\\x"};
  p.feed = "updates/ovlen-test.json";
  p.feed_kind = "plugin";
  p.downloads = {{"windows", "download/t.exe"}, {"macos", "download/t.dmg"}};
  p.pkg_ids = {"com.x.vst3", "com.x.au", "com.x.aax"};
  p.manual = {"https://m/vi/", "https://m/en.html"};
  p.hidden = true;
  return p;
}

// Holds the same values as full_product in member order. The vi and en keys of description are
// swapped and tagline is positional, so one document requires both Text forms to be accepted.
const char* kFullProductObject = R"({
  "id": "ovlen-test", "name": "Ovlen Test", "kind": "plugin", "icon": "bus", "color": "#112233",
  "category": {"vi": "Nén", "en": "Compressor"}, "tagline": ["Dòng một", "Line one"],
  "description": {"en": "A \\ description\n", "vi": "Mô tả \"đẹp\""},
  "formats": ["VST3", "AU", "VST3"], "soon": true, "aax_shipped": true,
  "features": {"vi": ["a", "b"], "en": ["c"]}, "bundle": "Ovlen Test", "app_name": "Ovlen Test App",
  "win_exe": "Ovlen Test.exe", "win_silent_args": ["/S", "/D=C:\\x"], "feed": "updates/ovlen-test.json",
  "feed_kind": "plugin", "downloads": {"windows": "download/t.exe", "macos": "download/t.dmg"},
  "pkg_ids": ["com.x.vst3", "com.x.au", "com.x.aax"], "manual": {"vi": "https://m/vi/", "en": "https://m/en.html"},
  "hidden": true})";

// The positional form has exactly 22 elements in member order, and each nested Text or TextList
// inside it may again be an object or an array.
const char* kFullProductArray = R"(["ovlen-test", "Ovlen Test", "plugin", "bus", "#112233",
  {"vi": "Nén", "en": "Compressor"}, ["Dòng một", "Line one"], {"vi": "Mô tả \"đẹp\"", "en": "A \\ description\n"},
  ["VST3", "AU", "VST3"], true, true, [["a", "b"], ["c"]], "Ovlen Test", "Ovlen Test App", "Ovlen Test.exe",
  ["/S", "/D=C:\\x"], "updates/ovlen-test.json", "plugin", {"windows": "download/t.exe", "macos": "download/t.dmg"},
  ["com.x.vst3", "com.x.au", "com.x.aax"], ["https://m/vi/", "https://m/en.html"], true])";

// Only id, name and kind are required to read a product, and every other member keeps its default.
Product minimal(std::string id, std::string name, std::string kind) {
  Product p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.kind = std::move(kind);
  return p;
}

TEST(ProductFieldIndex, ExactNamesOnly) {
  const char* names[] = {"id",       "name",    "kind",    "icon",     "color",      "category",
                         "tagline",  "description", "formats", "soon",  "aax_shipped", "features",
                         "bundle",   "app_name", "win_exe", "win_silent_args", "feed", "feed_kind",
                         "downloads", "pkg_ids", "manual", "hidden"};
  // Keeps the name table and kProductFieldCount in step, so the loop below covers every member and
  // maps index and name both ways.
  ASSERT_EQ(std::size(names), static_cast<std::size_t>(kProductFieldCount));
  for (int i = 0; i < kProductFieldCount; ++i) {
    EXPECT_EQ(product_field_index(names[i]), i) << names[i];
    EXPECT_EQ(product_field_name(i), names[i]);
  }
  // Lookup is exact: changed case, surrounding whitespace and camel-case variants all give no
  // index.
  for (const char* other : {"", "ID", "Id", "id ", " id", "Name", "KIND", "feedKind", "winExe", "hidden\t"})
    EXPECT_EQ(product_field_index(other), std::nullopt) << other;
}

TEST(DeserializeProduct, ObjectAndArrayForms) {
  using C = ReadCase<Product>;
  // Matches the twelve-element array below. Its empty string, empty containers and false equal the
  // defaults, so only icon, soon and features differ from minimal.
  Product many = minimal("x", "X", "app");
  many.icon = "i";
  many.soon = true;
  many.features = {{"f"}, {}};
  // An empty id and name and a capitalised kind are read as written, because the reader does not
  // judge values.
  Product unlisted = minimal("", "", "Plugin");
  unlisted.hidden = true;
  // A repeated key inside downloads is not an error, unlike a repeated member name: the later
  // value replaces the earlier one.
  Product last_download = minimal("x", "X", "app");
  last_download.downloads = {{"windows", "second.exe"}, {"macos", "m.dmg"}};

  // Unknown keys, including case variants of real names, are skipped whatever their value, even
  // when they repeat.
  check_cases<Product>(
      {
          C{"three required members in any order", R"({"kind":"app","name":"X","id":"x"})", minimal("x", "X", "app")},
          C{"unknown and case-variant names skipped, also repeated",
            R"({"ID":1,"id":"x","Name":null,"extra":[{"a":1}],"name":"X","extra":"again","kind":"app","Kind":"plugin"})",
            minimal("x", "X", "app")},
          C{"every member", kFullProductObject, full_product()},
          C{"empty id, other kind, hidden: read, not judged", R"({"id":"","name":"","kind":"Plugin","hidden":true})",
            unlisted},
          C{"downloads repeated key keeps the last",
            R"({"id":"x","name":"X","kind":"app","downloads":{"windows":"first.exe","macos":"m.dmg","windows":"second.exe"}})",
            last_download},
          C{"array of three", R"(["x","X","app"])", minimal("x", "X", "app")},
          C{"array of twelve, the rest defaults", R"(["x","X","app","i","",{},[],{},[],true,false,[["f"]]])", many},
          C{"array of twenty-two", kFullProductArray, full_product()},
      },
      deserialize_product);
}

TEST(DeserializeProduct, Errors) {
  using C = ReadCase<Product>;
  std::string twenty_three = kFullProductArray;
  // Inserts one more element just before the closing bracket, so the 22-element array becomes 23.
  twenty_three.insert(twenty_three.size() - 1, ", false");
  // Too-short arrays report their own length followed by this suffix, which always names 22 as the
  // full size.
  const std::string kBadLength = ", expected struct Product with 22 elements";

  // Required members are checked once the whole object has been read, in the order id, name, kind,
  // so the first one missing is named. A member present as null is a type error, not a missing
  // one. Errors appear in document order: in the first-error case the null soon is reported before
  // the duplicate id.
  check_cases<Product>(
      {
          C{"empty object", "{}", "missing field `id`"},
          C{"id alone", R"({"id":"x"})", "missing field `name`"},
          C{"id and name", R"({"id":"x","name":"X"})", "missing field `kind`"},
          C{"required checked in member order", R"({"kind":"app","name":"X"})", "missing field `id`"},
          C{"capital ID is not id", R"({"ID":"x","name":"X","kind":"app"})", "missing field `id`"},
          C{"id twice with the same value", R"({"id":"x","id":"x","name":"X","kind":"app"})", "duplicate field `id`"},
          C{"duplicate value not read", R"({"id":"x","name":"X","kind":"app","id":null})", "duplicate field `id`"},
          C{"first error in document order", R"({"soon":null,"id":"a","id":"b"})",
            "invalid type: null, expected a boolean"},
          C{"soon null", R"({"id":"x","name":"X","kind":"app","soon":null})", "invalid type: null, expected a boolean"},
          C{"name null is not missing", R"({"id":"x","name":null,"kind":"app"})", "invalid type: null, expected a string"},
          C{"soon as text", R"({"id":"x","name":"X","kind":"app","soon":"true"})",
            "invalid type: string \"true\", expected a boolean"},
          C{"id as number", R"({"id":7,"name":"X","kind":"app"})", "invalid type: integer `7`, expected a string"},
          C{"formats a single string", R"({"id":"x","name":"X","kind":"app","formats":"VST3"})",
            "invalid type: string \"VST3\", expected a sequence"},
          C{"pkg_ids holding a number", R"({"id":"x","name":"X","kind":"app","pkg_ids":["a",1]})",
            "invalid type: integer `1`, expected a string"},
          C{"category a plain string", R"({"id":"x","name":"X","kind":"app","category":"Bus"})",
            "invalid type: string \"Bus\", expected struct Text"},
          C{"features null", R"({"id":"x","name":"X","kind":"app","features":null})",
            "invalid type: null, expected struct TextList"},
          C{"malformed text inside", R"({"id":"x","name":"X","kind":"app","manual":{"vi":"a","vi":"b"}})",
            "duplicate field `vi`"},
          C{"downloads an array", R"({"id":"x","name":"X","kind":"app","downloads":[]})",
            "invalid type: sequence, expected a map"},
          C{"downloads value not a string", R"({"id":"x","name":"X","kind":"app","downloads":{"windows":null}})",
            "invalid type: null, expected a string"},
          C{"empty array", "[]", "invalid length 0" + kBadLength},
          C{"array of one", R"(["x"])", "invalid length 1" + kBadLength},
          C{"array of two", R"(["x","X"])", "invalid length 2" + kBadLength},
          C{"array element of the wrong kind", R"(["x",5])", "invalid type: integer `5`, expected a string"},
          C{"array with null kind", R"(["x","X",null])", "invalid type: null, expected a string"},
          C{"array of twenty-three", twenty_three, "trailing characters"},
          C{"string", R"("ovlen-glue")", "invalid type: string \"ovlen-glue\", expected struct Product"},
          C{"null", "null", "invalid type: null, expected struct Product"},
          C{"number", "1.5", "invalid type: floating point `1.5`, expected struct Product"},
          C{"negative number", "-3", "invalid type: integer `-3`, expected struct Product"},
          C{"true", "true", "invalid type: boolean `true`, expected struct Product"},
      },
      deserialize_product);
}

// Builds an object holding every member once with a valid value and checks that it reads. It then
// appends each member a second time, one per attempt, and each attempt must fail naming that
// member, so all 22 members have duplicate detection.
TEST(DeserializeProduct, EveryMemberRepeatedIsAnError) {
  // A valid value for each member, in declaration order.
  const char* values[] = {R"("x")", R"("X")", R"("app")", R"("")", R"("")", "{}", "{}", "{}", "[]", "false",
                          "false", "{}",    R"("")",    R"("")", R"("")", "[]", R"("")", R"("")", "{}", "[]",
                          "{}",    "false"};
  ASSERT_EQ(std::size(values), static_cast<std::size_t>(kProductFieldCount));
  std::string all;
  for (int i = 0; i < kProductFieldCount; ++i)
    all += (i ? "," : "") + ("\"" + std::string(product_field_name(i)) + "\":" + values[i]);
  ASSERT_TRUE(read_product("{" + all + "}").ok());

  for (int i = 0; i < kProductFieldCount; ++i) {
    const std::string name(product_field_name(i));
    auto got = read_product("{" + all + ",\"" + name + "\":" + values[i] + "}");
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error(), "duplicate field `" + name + "`");
  }
}

TEST(DeserializeProductList, ReadsAllOrFailsAsAWhole) {
  auto read_list = [](std::string_view json) -> Result<std::vector<Product>> {
    auto tree = parse_json(json);
    if (!tree) return tree.failure();
    return deserialize_product_list(*tree);
  };

  // Repeated ids across products are accepted, and the list keeps all three entries in order
  // without merging them.
  auto same_ids = read_list(R"([{"id":"a","name":"First","kind":"app"},["b","B","plugin"],{"id":"a","name":"Second","kind":"plugin"}])");
  ASSERT_TRUE(same_ids.ok()) << same_ids.error();
  ASSERT_EQ(same_ids->size(), 3u);
  EXPECT_EQ((*same_ids)[0], minimal("a", "First", "app"));
  EXPECT_EQ((*same_ids)[1], minimal("b", "B", "plugin"));
  EXPECT_EQ((*same_ids)[2], minimal("a", "Second", "plugin"));

  auto empty = read_list("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // One bad element fails the whole list with that element's own error, and no partial list is
  // returned.
  auto third_bad = read_list(R"([["a","A","app"],["b","B","app"],{"id":"c","name":"C"},["d","D","app"]])");
  ASSERT_FALSE(third_bad.ok());
  EXPECT_EQ(third_bad.error(), "missing field `kind`");

  // A lone object is not taken as a list of one.
  auto not_a_list = read_list(R"({"id":"a","name":"A","kind":"app"})");
  ASSERT_FALSE(not_a_list.ok());
  EXPECT_EQ(not_a_list.error(), "invalid type: map, expected a sequence");
}

TEST(SerializeText, BothMembersAlwaysWrittenViFirst) {
  EXPECT_EQ(dump_json(serialize_text(Text{})), R"({"vi":"","en":""})");
  EXPECT_EQ(dump_json(serialize_text(Text{"", "Hello"})), R"({"vi":"","en":"Hello"})");
  EXPECT_EQ(dump_json(serialize_text(Text{"Chào \"bạn\"\n", "a\\b\x01"})),
            "{\"vi\":\"Chào \\\"bạn\\\"\\n\",\"en\":\"a\\\\b\\u0001\"}");
  EXPECT_EQ(dump_json(serialize_text_list(TextList{})), R"({"vi":[],"en":[]})");
  EXPECT_EQ(dump_json(serialize_text_list(TextList{{"a", "b"}, {"c"}})), R"({"vi":["a","b"],"en":["c"]})");
}

TEST(SerializeProduct, MinimalProductWritesAll22MembersInOrderBeforeTheCallersOwn) {
  auto read = read_product(R"({"kind":"app","id":"x","name":"X"})");
  ASSERT_TRUE(read.ok()) << read.error();

  // Starting from an empty object, serialize_product adds its members first, so keys the caller
  // adds afterwards follow them. ordered_json keeps insertion order, which makes the exact string
  // comparison possible.
  ordered_json view = ordered_json::object();
  serialize_product(*read, view);
  view["latest"] = nullptr;
  view["status"] = "available";
  // A minimal product still writes defaults for all 22 members, with Text and TextList always in
  // object form.
  EXPECT_EQ(dump_json(view),
            R"({"id":"x","name":"X","kind":"app","icon":"","color":"",)"
            R"("category":{"vi":"","en":""},"tagline":{"vi":"","en":""},"description":{"vi":"","en":""},)"
            R"("formats":[],"soon":false,"aax_shipped":false,"features":{"vi":[],"en":[]},)"
            R"("bundle":"","app_name":"","win_exe":"","win_silent_args":[],"feed":"","feed_kind":"",)"
            R"("downloads":{},"pkg_ids":[],"manual":{"vi":"","en":""},"hidden":false,)"
            R"("latest":null,"status":"available"})");
}

// A null target becomes an object holding every member with id first. A target that is neither
// null nor an object, such as this array, is left unchanged.
TEST(SerializeProduct, OpensANullValueAndLeavesOtherKindsAlone) {
  ordered_json from_null;
  serialize_product(minimal("x", "X", "app"), from_null);
  ASSERT_TRUE(from_null.is_object());
  EXPECT_EQ(from_null.size(), static_cast<std::size_t>(kProductFieldCount));
  EXPECT_EQ(from_null.begin().key(), "id");

  ordered_json list = ordered_json::array({1});
  serialize_product(minimal("x", "X", "app"), list);
  EXPECT_EQ(dump_json(list), "[1]");
}

TEST(ProductRecords, WrittenFormReadsBackToTheSameRecord) {
  // Uses empty strings throughout, an English-only description and an empty downloads key, the
  // edge values most likely to be lost or merged on a round trip.
  Product odd = minimal("", "", "");
  odd.description = {"", "only English"};
  odd.features = {{}, {"", "x"}};
  odd.downloads = {{"", ""}, {"windows", "w\u00e9.exe"}};
  odd.win_silent_args = {""};

  for (const Product& p : {full_product(), minimal("x", "X", "app"), odd}) {
    ordered_json object = ordered_json::object();
    serialize_product(p, object);
    const std::string text = dump_json(object);
    SCOPED_TRACE(text);
    auto back = read_product(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, p);

    // The clone must be independent: changing its map and list afterwards makes it unequal to the
    // original instead of changing both.
    Product copy = clone_product(p);
    EXPECT_EQ(copy, p);
    copy.downloads["linux"] = "x";
    copy.features.vi.push_back("more");
    EXPECT_NE(copy, p);
  }

  // Escape-heavy text and a DEL byte must also come back unchanged after being written and parsed
  // again.
  for (const Text& t : {Text{}, Text{"Tiếng Việt", "English"}, Text{"\"\\/\b\f\n\r\t", "\x7f"}}) {
    auto tree = parse_json(dump_json(serialize_text(t)));
    ASSERT_TRUE(tree.ok());
    auto back = deserialize_text(*tree);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, t);
  }
  for (const TextList& l : {TextList{}, TextList{{"một", "hai"}, {}}, TextList{{}, {"", ""}}}) {
    auto tree = parse_json(dump_json(serialize_text_list(l)));
    ASSERT_TRUE(tree.ok());
    auto back = deserialize_text_list(*tree);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, l);
  }
}

}  // namespace
}  // namespace ovlen::catalog
