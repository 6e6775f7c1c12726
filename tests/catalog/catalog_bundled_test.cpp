// The catalog compiled into the program must read, list all five products and
// keep the form fixed for it.
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "catalog/catalog.hpp"
#include "catalog/feed.hpp"
#include "platform/json.hpp"

namespace ovlen::catalog {
namespace {

// One expected catalog product: the fields compared against the parsed Product, plus the product's
// JSON member names in the exact order the bundled text must list them.
struct Row {
  std::string id;
  std::string name;
  std::string kind;
  std::string icon;
  bool soon;
  std::vector<std::string> members;  // in document order
};

// Member order of a plug-in entry that has a manual and no extra members; two other plug-in rows
// are derived from it through with().
const std::vector<std::string> kPluginMembers = {"id",     "name",    "kind",   "icon",      "color",   "category",
                                                 "tagline", "description", "formats", "bundle", "feed", "feed_kind",
                                                 "pkg_ids", "manual"};

// Takes the list by value, erases every occurrence of each removed name, then inserts each pair in
// the given order, so each index counts positions after all removals and after earlier insertions.
// Example: kPluginMembers without "manual", then "soon" at 9, puts "soon" between "formats" (index
// 8) and "bundle".
std::vector<std::string> with(std::vector<std::string> members, std::vector<std::string> removed,
                              std::vector<std::pair<std::size_t, std::string>> inserted) {
  for (const auto& r : removed) std::erase(members, r);
  // Each index must be within the list as it stands at that point; the cast turns the unsigned
  // index into the iterator's signed offset.
  for (const auto& [at, name] : inserted) members.insert(members.begin() + static_cast<long>(at), name);
  return members;
}

// Member order of an app entry; for apps, index 9 is "app_name", so a "soon" inserted there sits
// right after "formats".
const std::vector<std::string> kAppMembers = {"id",      "name",     "kind",    "icon",           "color",
                                              "category", "tagline",  "description", "formats",   "app_name",
                                              "win_exe", "win_silent_args", "feed", "feed_kind", "downloads"};

// Order matters: both tests compare these rows with the catalog's products by index, so the rows
// must follow the bundled document's order.
const std::vector<Row> kRows = {
    {"ovlen-glue", "Ovlen Glue", "plugin", "bus", false, kPluginMembers},
    {"ovlen-vocal", "Ovlen Vocal", "plugin", "vocal", true, with(kPluginMembers, {"manual"}, {{9, "soon"}})},
    {"ovlen-meter", "Ovlen Meter", "plugin", "meter", false, with(kPluginMembers, {}, {{9, "features"}})},
    {"ovlen-multitrack", "Ovlen Multitrack", "app", "app", false, kAppMembers},
    {"ovlen-degrees", "Ovlen Degrees", "app", "app", true, with(kAppMembers, {}, {{9, "soon"}})},
};

// True only for '#' followed by exactly six hex digits in either case: "#1a2B3c" passes, while
// "#abc" fails on length and "123456#" fails on the first character.
bool is_hex_colour(const std::string& s) {
  if (s.size() != 7 || s[0] != '#') return false;
  // The cast to unsigned char keeps std::isxdigit defined for bytes above 0x7F, which a plain char
  // may hold as a negative value.
  for (char c : s.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool has_combining_marks(const std::string& s) {
  // U+0300..U+036F in UTF-8: CC 80..CD AF. Vietnamese in NFC has none.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto a = static_cast<unsigned char>(s[i]);
    const auto b = static_cast<unsigned char>(s[i + 1]);
    // Lead byte CC with 80..BF covers U+0300..U+033F.
    if (a == 0xCC && b >= 0x80 && b <= 0xBF) return true;
    // Lead byte CD with 80..AF covers U+0340..U+036F, closing the range.
    if (a == 0xCD && b >= 0x80 && b <= 0xAF) return true;
  }
  return false;
}

TEST(BundledCatalog, ParsesWithFiveListedProducts) {
  auto catalog = parse_catalog(bundled_catalog_text());
  // parse_catalog returns only an optional, so on failure the same text goes through
  // parse_catalog_json to print the reason.
  ASSERT_TRUE(catalog.has_value()) << parse_catalog_json(bundled_catalog_text()).error();
  EXPECT_EQ(catalog->base_url, build::kDefaultBaseUrl);
  // Asserting here stops the test before the loop below could index past either list.
  ASSERT_EQ(catalog->products.size(), kRows.size());

  const std::string base = build::kDefaultBaseUrl;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    const Product& p = catalog->products[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(p.id, row.id);
    EXPECT_EQ(p.name, row.name);
    EXPECT_EQ(p.kind, row.kind);
    EXPECT_EQ(p.icon, row.icon);
    EXPECT_EQ(p.soon, row.soon);
    EXPECT_FALSE(p.hidden);
    EXPECT_FALSE(p.aax_shipped);
    EXPECT_TRUE(is_hex_colour(p.color)) << p.color;

    // Category and description must hold both languages, and the two must differ, which catches
    // one language copied into the other.
    for (const Text* t : {&p.category, &p.description}) {
      EXPECT_FALSE(t->vi.empty());
      EXPECT_FALSE(t->en.empty());
      EXPECT_NE(t->vi, t->en);
    }
    // Announced products carry no tagline at all; released ones need it in both languages.
    if (row.soon) {
      EXPECT_EQ(p.tagline, Text{});
    } else {
      EXPECT_FALSE(p.tagline.vi.empty());
      EXPECT_FALSE(p.tagline.en.empty());
    }

    EXPECT_TRUE(p.feed.starts_with("updates/") && p.feed.ends_with(".json")) << p.feed;
    const bool plugin = row.kind == "plugin";
    // Plug-ins use the fixed "plugin" kind; apps use the self-update kind fixed at build time.
    EXPECT_EQ(p.feed_kind, plugin ? std::string("plugin") : std::string(SELF_UPDATE_FEED_KIND));
    // Only these two rows list formats, and always exactly VST3 then AU; the other three rows must
    // have an empty list.
    const bool offers_formats = row.id == "ovlen-glue" || row.id == "ovlen-meter";
    const std::vector<std::string> formats =
        offers_formats ? std::vector<std::string>{"VST3", "AU"} : std::vector<std::string>{};
    EXPECT_EQ(p.formats, formats);

    if (plugin) {
      EXPECT_EQ(p.bundle, p.name);
      // Plug-ins need exactly three package ids in the order VST3, AU, AAX, and no download
      // locations.
      ASSERT_EQ(p.pkg_ids.size(), 3u);
      EXPECT_TRUE(p.pkg_ids[0].ends_with(".vst3"));
      EXPECT_TRUE(p.pkg_ids[1].ends_with(".au"));
      EXPECT_TRUE(p.pkg_ids[2].ends_with(".aax"));
      EXPECT_TRUE(p.downloads.empty());
    } else {
      // Apps are named after the product, run a "<name>.exe" installer with "/S" as their only
      // silent argument, and offer exactly one download for macOS and one for Windows, both under
      // "download/".
      EXPECT_EQ(p.app_name, p.name);
      EXPECT_EQ(p.win_exe, p.name + ".exe");
      EXPECT_EQ(p.win_silent_args, std::vector<std::string>{"/S"});
      ASSERT_EQ(p.downloads.size(), 2u);
      ASSERT_TRUE(p.downloads.contains("macos") && p.downloads.contains("windows"));
      EXPECT_TRUE(p.downloads.at("macos").starts_with("download/"));
      EXPECT_TRUE(p.downloads.at("windows").starts_with("download/"));
      EXPECT_TRUE(p.downloads.at("windows").ends_with(".exe"));
    }

    // A manual is optional; when either language is set, the Vietnamese one must be an https page
    // under the base URL ending in "/", and the English one is that page plus "en.html".
    if (!p.manual.vi.empty() || !p.manual.en.empty()) {
      EXPECT_TRUE(p.manual.vi.starts_with(base) && p.manual.vi.ends_with("/")) << p.manual.vi;
      EXPECT_TRUE(p.manual.vi.starts_with("https://"));
      EXPECT_EQ(p.manual.en, p.manual.vi + "en.html");
    }
    // Only one row carries features, six per language; every other product must equal an empty
    // TextList.
    if (row.id == "ovlen-meter") {
      EXPECT_EQ(p.features.vi.size(), 6u);
      EXPECT_EQ(p.features.en.size(), 6u);
    } else {
      EXPECT_EQ(p.features, TextList{});
    }
  }
}

TEST(BundledCatalog, KeepsItsFixedForm) {
  const std::string text(bundled_catalog_text());

  // CR LF line ends only, one after the last line too.
  ASSERT_TRUE(text.ends_with("}\r\n"));
  // Every LF must follow a CR and every CR must precede an LF; the i > 0 and i + 1 < size checks
  // keep the neighbour reads inside the text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_FALSE(has_combining_marks(text)) << "texts are not in composed form";

  // Two-space indent: the text is its own pretty-printed form.
  std::string lf;
  // The pretty printer writes LF only, so CRs are dropped before comparing; ordered_json keeps the
  // member order, and the "\n" stands for the final line end, which the dump leaves out.
  for (char c : text)
    if (c != '\r') lf += c;
  const auto reparsed = nlohmann::ordered_json::parse(lf);
  EXPECT_EQ(dump_json_pretty(reparsed) + "\n", lf);

  // The project's own parser gets the CR LF text as is and keeps members as an ordered list, which
  // lets the checks below see key order.
  auto tree = parse_json(text);
  ASSERT_TRUE(tree.ok()) << tree.error();
  // The top level must hold exactly schema 1, base_url and products, in that order and nothing
  // else.
  ASSERT_EQ(tree->members.size(), 3u);
  EXPECT_EQ(tree->members[0].key, "schema");
  EXPECT_EQ(tree->members[0].value.as_u64(), 1u);
  EXPECT_EQ(tree->members[1].key, "base_url");
  EXPECT_EQ(tree->members[1].value.text, build::kDefaultBaseUrl);
  EXPECT_EQ(tree->members[2].key, "products");

  const auto& products = tree->members[2].value.items;
  ASSERT_EQ(products.size(), kRows.size());
  // Each product's keys, read in document order, must match its row's member list exactly, so a
  // moved, missing or extra member fails.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    std::vector<std::string> keys;
    for (const auto& m : products[i].members) keys.push_back(m.key);
    EXPECT_EQ(keys, kRows[i].members) << kRows[i].id;
  }
}

}  // namespace
}  // namespace ovlen::catalog
