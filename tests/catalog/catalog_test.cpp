/*
 * Checks how the catalog reader accepts or turns down source texts, and how it filters products.
 * Most cases run from tables: each CatalogCase pairs a text with an optional expectation, and
 * expect_catalogs passes it to parse_catalog, then compares the base URL and the (id, name) pair
 * of each product. parse_catalog_json is checked for its exact error texts, and for keeping
 * unlisted products that parse_catalog would refuse. retain_listed_products is checked directly on
 * a hand-built vector. A last test feeds cut, mutated, deeply nested and invalid UTF-8 texts and
 * requires that each one comes back, and that the broken ones are refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "catalog/records.hpp"

namespace ovlen::catalog {
namespace {

// What a case expects of parse_catalog: none, or this base URL and these
// products (id and name) in order.
struct Expected {
  // Expected base URL, exactly as read, with no trimming or check.
  std::string base_url;
  // The (id, name) pair of each product that is kept, in the order it is returned.
  std::vector<std::pair<std::string, std::string>> products;
};

// One table row: a name for SCOPED_TRACE, the source text, and the expectation, where std::nullopt
// means parse_catalog must refuse the text.
struct CatalogCase {
  std::string name;
  std::string text;
  std::optional<Expected> expected;
};

// Each text either fails to read, or reads as the expected base URL and
// product ids and names, in order.
void expect_catalogs(std::span<const CatalogCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_catalog(c.text);
    // A case with no expectation only needs a refusal; continue skips the comparisons that would
    // read an empty result.
    if (!c.expected) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // An ASSERT inside this helper returns from the helper itself, so an accepted case that fails
    // here also skips every later case in the table.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->base_url, c.expected->base_url);
    std::vector<std::pair<std::string, std::string>> ids;
    for (const auto& p : got->products) ids.emplace_back(p.id, p.name);
    EXPECT_EQ(ids, c.expected->products);
  }
}

// The smallest listed products: three members each, with a non-empty id and an exact kind, one
// plug-in and one app.
const std::string kA = R"({"id":"a","name":"A","kind":"plugin"})";
const std::string kB = R"({"id":"b","name":"B","kind":"app"})";

// Wraps the given product texts in an object with a fixed base URL; callers supply the commas
// between products.
std::string doc(const std::string& products) { return R"({"base_url":"https://x/","products":[)" + products + "]}"; }

TEST(ParseCatalog, SourceTexts) {
  // The UTF-8 byte-order mark; the case that uses it shows that a leading mark makes the text
  // unreadable.
  const std::string kBom = "\xEF\xBB\xBF";
  const Expected just_a{"https://x/", {{"a", "A"}}};
  const Expected a_and_b{"https://x/", {{"a", "A"}, {"b", "B"}}};

  // Taken together, the cases set these rules. A product is listed only with a non-empty id,
  // without hidden, and with a kind exactly "plugin" or "app", where case and spaces count; soon
  // does not hide a product. A document with no listed product is refused, while duplicate ids and
  // empty names are kept. schema and unknown members are skipped even when repeated, but a
  // repeated known member is refused. Member names match after escapes are read. White space may
  // surround the value, but nothing else may follow it.
  const CatalogCase cases[] = {
      {"empty text", "", std::nullopt},
      {"white space only", " \t\r\n ", std::nullopt},
      {"empty products", R"({"base_url":"https://x/","products":[]})", std::nullopt},
      {"no products member", R"({"base_url":"https://x/"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"every product unlisted",
       doc(R"({"id":"h","name":"H","kind":"plugin","hidden":true},)"
           R"({"id":"","name":"E","kind":"app"},)"
           R"({"id":"c","name":"C","kind":"Plugin"},)"
           R"({"id":"d","name":"D","kind":"APP"},)"
           R"({"id":"s","name":"S","kind":" plugin"},)"
           R"({"id":"t","name":"T","kind":"tool"})"),
       std::nullopt},
      {"one listed among others",
       doc(R"({"id":"h","name":"H","kind":"plugin","hidden":true},)" + kA + R"(,{"id":"x","name":"X","kind":"font"})"),
       just_a},
      {"listed ones keep document order", doc(kA + R"(,{"id":"","name":"","kind":"app"},)" + kB), a_and_b},
      {"same id twice: both kept",
       doc(kA + R"(,{"id":"a","name":"A2","kind":"app"})"),
       Expected{"https://x/", {{"a", "A"}, {"a", "A2"}}}},
      {"empty name accepted", doc(R"({"id":"a","name":"","kind":"app"})"), Expected{"https://x/", {{"a", ""}}}},
      {"announced product kept", doc(R"({"id":"a","name":"A","kind":"plugin","soon":true})"), just_a},
      {"no base_url", R"({"products":[)" + kA + "]}", Expected{"", {{"a", "A"}}}},
      {"base_url used as read", R"({"base_url":"  not a url ","products":[)" + kA + "]}",
       Expected{"  not a url ", {{"a", "A"}}}},
      {"schema 2", R"({"schema":2,"base_url":"https://x/","products":[)" + kA + "]}", just_a},
      {"schema a text", R"({"schema":"one","base_url":"https://x/","products":[)" + kA + "]}", just_a},
      {"other members of any kind, repeated",
       R"({"x":null,"products":[)" + kA + R"(],"x":{"deep":[[{"a":[]}]]},"base_url":"https://x/","Products":7})",
       just_a},
      {"escaped member names", R"({"base\u005furl":"https://x/","\u0070roducts":[)" + kA + "]}", just_a},
      {"capitalised names are other members", R"({"Base_url":"https://y/","PRODUCTS":[)" + kA + "]}", std::nullopt},
      {"products twice", R"({"base_url":"https://x/","products":[)" + kA + "],\"products\":[" + kA + "]}",
       std::nullopt},
      {"base_url twice with equal values", R"({"base_url":"https://x/","base_url":"https://x/","products":[)" + kA + "]}",
       std::nullopt},
      {"products null", R"({"base_url":"https://x/","products":null})", std::nullopt},
      {"base_url null", R"({"base_url":null,"products":[)" + kA + "]}", std::nullopt},
      {"base_url a number", R"({"base_url":1,"products":[)" + kA + "]}", std::nullopt},
      {"products an object", R"({"products":{"a":)" + kA + "}}", std::nullopt},
      {"one malformed product", doc(kA + R"(,{"id":"b","name":"B","kind":"app","soon":"yes"})"), std::nullopt},
      {"one product missing its kind", doc(kA + R"(,{"id":"b","name":"B"})"), std::nullopt},
      {"followed by CR LF", doc(kA) + "\r\n", just_a},
      {"surrounded by white space", " \t\r\n" + doc(kA) + "\n\t \r\n", just_a},
      {"followed by a second value", doc(kA) + "{}", std::nullopt},
      {"followed by a second value after space", doc(kA) + "\r\n" + doc(kA), std::nullopt},
      {"followed by another character", doc(kA) + " x", std::nullopt},
      {"followed by a comma", doc(kA) + ",", std::nullopt},
      {"followed by a NUL byte", doc(kA) + std::string(1, '\0'), std::nullopt},
      {"followed by a form feed", doc(kA) + "\f", std::nullopt},
      {"byte-order mark", kBom + doc(kA), std::nullopt},
      {"positional form", R"(["https://x/",[)" + kA + "," + kB + "]]", a_and_b},
      {"positional form of products in array form", R"(["https://x/",[["a","A","plugin"]]])", just_a},
      {"positional form, base URL only", R"(["https://x/"])", std::nullopt},
      {"positional form, three elements", R"(["https://x/",[)" + kA + "],1]", std::nullopt},
      {"positional form, null base URL", R"([null,[)" + kA + "]]", std::nullopt},
      {"a string", R"("https://x/")", std::nullopt},
      {"null", "null", std::nullopt},
      {"a number", "1", std::nullopt},
      {"unterminated", doc(kA).substr(0, 20), std::nullopt},
  };

  // Runs every case in order; a failing accepted case stops the rest, as noted at the helper.
  expect_catalogs(cases);
}

// A well-formed number outside the double range is still well-formed JSON: a
// member that is read over and dropped may hold one; a member that must be
// read refuses it like any other wrong value.
TEST(ParseCatalog, NumbersOutsideTheDoubleRange) {
  // A 400-digit integer, far above the largest finite double (about 1.8e308).
  const std::string huge_integer(400, '9');
  const Expected just_a{"https://x/", {{"a", "A"}}};
  // Skipped members may hold such numbers at any depth; string members, the base URL, products and
  // the texts of bilingual members refuse them. Malformed numbers stay refused whatever their
  // size.
  const CatalogCase cases[] = {
      {"1e400 in a skipped catalog member", R"({"schema":1e400,"base_url":"https://x/","products":[)" + kA + "]}",
       just_a},
      {"-1e400 in a skipped product member",
       doc(R"({"id":"a","name":"A","kind":"plugin","rating":-1e400})"), just_a},
      {"400-digit integer deep in a skipped member",
       doc(R"({"id":"a","x":{"y":[1,)" + huge_integer + R"(,-)" + huge_integer + R"(]},"name":"A","kind":"plugin"})"),
       just_a},
      {"next to ordinary numbers", R"({"n":[0,1.5,-2,1E+400,3e-400,7],"base_url":"https://x/","products":[)" + kA + "]}",
       just_a},
      {"in a string member", doc(R"({"id":"a","name":1e400,"kind":"plugin"})"), std::nullopt},
      {"as the base URL", R"({"base_url":-1e400,"products":[)" + kA + "]}", std::nullopt},
      {"as a product", doc(kA + "," + huge_integer), std::nullopt},
      {"as a text of a bilingual member", doc(R"({"id":"a","name":"A","kind":"plugin","tagline":{"vi":1e999}})"),
       std::nullopt},
      {"malformed number stays malformed", doc(R"({"id":"a","name":"A","kind":"plugin","x":1e})"), std::nullopt},
      {"leading zero stays malformed", doc(R"({"id":"a","name":"A","kind":"plugin","x":01e400})"), std::nullopt},
  };
  expect_catalogs(cases);
  // The error names the number as it was written, not as an infinity or a rounded value.
  auto named = parse_catalog_json(doc(R"({"id":"a","name":1e400,"kind":"plugin"})"));
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error(), "invalid type: floating point `1e400`, expected a string");
}

// parse_catalog_json reports the first problem as one exact text; these cases pin the wording for
// duplicates, wrong types and missing fields.
TEST(ParseCatalogJson, ErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The array case shows that a product may also be read from an array of 22 elements by position,
  // so an empty array fails on its length.
  const Case cases[] = {
      {R"({"products":[],"products":[]})", "duplicate field `products`"},
      {R"({"base_url":"","base_url":""})", "duplicate field `base_url`"},
      {R"("x")", "invalid type: string \"x\", expected struct Catalog"},
      {"true", "invalid type: boolean `true`, expected struct Catalog"},
      {R"({"products":null})", "invalid type: null, expected a sequence"},
      {R"({"base_url":null})", "invalid type: null, expected a string"},
      {R"({"products":[{}]})", "missing field `id`"},
      {R"({"products":[[]]})", "invalid length 0, expected struct Product with 22 elements"},
      {R"({"products":[5]})", "invalid type: integer `5`, expected struct Product"},
  };
  for (const auto& c : cases) {
    auto got = parse_catalog_json(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }

  // An unlisted-only document reads; only parse_catalog turns it down.
  auto unlisted = parse_catalog_json(R"({"products":[{"id":"a","name":"A","kind":"app","hidden":true}]})");
  // Only one product, and it is hidden, yet the document reads and keeps it.
  ASSERT_TRUE(unlisted.ok()) << unlisted.error();
  EXPECT_EQ(unlisted->products.size(), 1u);
}

// retain_listed_products applies the same listing rule as parse_catalog, to a vector it edits in
// place.
TEST(RetainListedProducts, RemovesInPlaceKeepingOrder) {
  auto product = [](std::string id, std::string kind, bool hidden) {
    Product p;
    p.id = std::move(id);
    p.name = "N";
    p.kind = std::move(kind);
    p.hidden = hidden;
    return p;
  };
  // Dropped: hidden "2", the empty id, the kind "plugin " with a trailing space, and the empty
  // kind. Kept: "1", "4" and the second "1", since duplicate ids are not a reason to drop.
  std::vector<Product> products = {
      product("1", "plugin", false), product("2", "plugin", true), product("", "app", false),
      product("4", "app", false),    product("5", "plugin ", false), product("6", "", false),
      product("1", "app", false),
  };
  retain_listed_products(products);
  std::vector<std::string> ids;
  for (const auto& p : products) ids.push_back(p.id + ":" + p.kind);
  EXPECT_EQ(ids, (std::vector<std::string>{"1:plugin", "4:app", "1:app"}));

  // An empty vector stays empty.
  std::vector<Product> none;
  retain_listed_products(none);
  EXPECT_TRUE(none.empty());
}

TEST(ParseCatalog, BadInputNeverCrashes) {
  const std::string valid = R"({"base_url":"https://x/","products":[{"id":"a","name":"Ä","kind":"plugin",)"
                            R"("category":{"vi":"v","en":"e"},"features":[["f"],[]],"downloads":{"w":"x"}}]})";
  // The document must read first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(parse_catalog(valid).has_value());

  // Every cut of a valid document is refused.
  for (std::size_t n = 0; n < valid.size(); ++n)
    EXPECT_FALSE(parse_catalog(valid.substr(0, n)).has_value()) << n;

  // Every single-byte change either reads or is refused; none crashes.
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Bytes that break structure or strings: NUL, quote, brackets, backslash, comma, a letter, a
    // two-byte UTF-8 lead, 0xFF (never valid in UTF-8) and a lone continuation byte.
    for (char c : {'\0', '"', '{', ']', '\\', ',', 'x', '\xC3', '\xFF', '\x80'}) {
      std::string mutated = valid;
      mutated[i] = c;
      (void)parse_catalog(mutated);
    }
  }

  // 200 nested arrays in a member that would otherwise be skipped; the case is listed with the
  // refused texts below, so this depth is turned down.
  const std::string deep_member = R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"products":[)" + kA + "]}";
  // A million openers with no closers must come back refused rather than recursing once per level.
  const std::string deep_unclosed(1'000'000, '{');
  const std::string deep_arrays(1'000'000, '[');
  const std::string bad[] = {
      deep_member,
      deep_unclosed,
      deep_arrays,
      doc(R"({"id":"a","name":"\xC3\x28","kind":"plugin"})"),       // invalid UTF-8 in a value
      doc(R"({"id":"a","name":"A","kind":"plugin","\xFF":1})"),     // invalid UTF-8 in a key
      doc(R"({"id":"a","name":"\xED\xA0\x80","kind":"plugin"})"),   // encoded surrogate
      doc(R"({"id":"a","name":"\ud800","kind":"plugin"})"),         // lone surrogate escape
      doc(R"({"id":"a","name":"A","kind":"plugin","soon":tru})"),
      doc(R"({"id":"a","name":"A","kind":"plugin",})"),
      doc(R"({"id":"a","name":"A","kind":"plugin","formats":[1e999999]})"),
  };
  // Only the first 80 bytes go into the failure message, which keeps the million-byte texts out of
  // the output.
  for (const auto& text : bad) EXPECT_FALSE(parse_catalog(text).has_value()) << text.substr(0, 80);
}

}  // namespace
}  // namespace ovlen::catalog
