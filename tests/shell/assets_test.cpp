// The embedded page files: the generated tables, decompression, and the
// request path with its fallbacks, headers and content types.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.hpp"
#include "platform/files.hpp"
#include "shell/assets.hpp"

namespace ovlen::shell {
const AssetTable& fixture_assets();  // generated from tests/shell/assets_fixture
}

namespace {

using ovlen::shell::AssetEntry;
using ovlen::shell::AssetResponse;
using ovlen::shell::AssetTable;
using ovlen::shell::CspHashKind;
using ovlen::shell::embedded_assets;
using ovlen::shell::fixture_assets;
using ovlen::shell::request_asset_key;
using ovlen::shell::serve_asset;

// A hashed script name present in the fixture table, used both as a raw stream and as a request
// target.
const std::string kScript = "/assets/index-Fx7Q2mPa.js";

// Reads a fixture file by asset key; on failure it records a test failure and returns an empty
// string, so later comparisons fail instead of throwing.
std::string fixture_file(const std::string& key) {
  auto bytes = ovlen::read_file(std::string(OVLEN_ASSET_FIXTURE_DIR) + key);
  EXPECT_TRUE(bytes.ok()) << key;
  return bytes.value_or("");
}

// Returns the first header whose name matches exactly, case included; "<absent>" makes a missing
// header compare unequal to any expected value.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// Every file below `dir`, as asset keys.
std::set<std::string> files_below(const std::string& dir) {
  std::set<std::string> keys;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    // Keys are "/" plus the path relative to dir with forward slashes, the same form the tables
    // use whatever the platform's separator.
    if (item.is_regular_file()) keys.insert("/" + std::filesystem::relative(item.path(), dir).generic_string());
  }
  return keys;
}

// The table holds exactly the files of `dir`, each found in its own slot, each
// one Brotli stream with a 22-bit window that decompresses to the file.
void expect_table_matches_folder(const AssetTable& table, const std::string& dir) {
  const std::set<std::string> files = files_below(dir);
  std::set<std::string> keys;
  for (const AssetEntry& entry : table.entries()) {
    keys.insert(std::string(entry.key));
    // find must return the very entry that entries() lists, not an equal copy, so the lookup and
    // the list share one storage and each key has one slot.
    EXPECT_EQ(table.find(entry.key), &entry) << entry.key;
    // Asserted before data[0] is read, so an empty entry stops the test rather than reading past
    // its data.
    ASSERT_GT(entry.size, 0u);
    // 0x0B has bit 0 set and 5 in bits 1–3, which the Brotli header reads as a window of 17 + 5 =
    // 22 bits.
    EXPECT_EQ(entry.data[0] & 0x0F, 0x0B) << "window bits of " << entry.key;
    auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    auto file = ovlen::read_file(dir + std::string(entry.key));
    ASSERT_TRUE(file.ok()) << entry.key;
    EXPECT_TRUE(*bytes == *file) << entry.key;
  }
  // Equal sets alone would hide a key listed twice; the size check below catches that.
  EXPECT_EQ(keys, files);
  EXPECT_EQ(keys.size(), table.entries().size());
}

TEST(AssetTable, FixtureTableHoldsEveryFileCompressed) {
  expect_table_matches_folder(fixture_assets(), OVLEN_ASSET_FIXTURE_DIR);
}

TEST(AssetTable, EmbeddedTableHoldsThePageBuild) {
  expect_table_matches_folder(embedded_assets(), OVLEN_EMBEDDED_PAGE_DIR);
  EXPECT_NE(embedded_assets().find("/index.html"), nullptr);
}

// The settings screen names the web site that the link "website" opens: the
// page is built with the same address as the program's link table.
TEST(AssetTable, EmbeddedScriptCarriesTheWebsiteAddress) {
  // The fallback page is built without the site's script, so there is nothing to look for.
  if (embedded_assets().find("/assets/index-fallback.js") != nullptr) GTEST_SKIP() << "the fallback page";
  std::vector<std::string> scripts;
  for (const AssetEntry& entry : embedded_assets().entries()) {
    if (entry.key.starts_with("/assets/index-") && entry.key.ends_with(".js")) scripts.emplace_back(entry.key);
  }
  // Exactly one hashed entry script is expected; a second would leave the check below ambiguous.
  ASSERT_EQ(scripts.size(), 1u);
  const std::optional<std::string> script = embedded_assets().get(scripts[0]);
  ASSERT_TRUE(script.has_value());
  // The whole address as one string literal, in whatever quotes the minifier chose.
  const std::string_view address = ovlen::build::kWebsiteUrl;
  bool found = false;
  // Tries each occurrence of the address until one sits between two identical quote characters; in
  // x='A' it counts, while in "A/path" the character after is '/', so it does not.
  for (std::size_t at = script->find(address); at != std::string::npos && !found; at = script->find(address, at + 1)) {
    const std::size_t end = at + address.size();
    found = at > 0 && end < script->size() && std::string_view("\"'`").find((*script)[at - 1]) != std::string_view::npos &&
            (*script)[end] == (*script)[at - 1];
  }
  EXPECT_TRUE(found) << address;
}

// A lookup compares the whole key: any change of a byte, of letter case or of
// length finds nothing, unless the changed key is itself another key.
TEST(AssetTable, LookupComparesTheWholeKey) {
  for (const AssetTable* table : {&fixture_assets(), &embedded_assets()}) {
    std::set<std::string_view> keys;
    for (const AssetEntry& entry : table->entries()) keys.insert(entry.key);
    for (const AssetEntry& entry : table->entries()) {
      const std::string key(entry.key);
      std::string last = key;
      // Flipping the lowest bit changes the last letter by one code, so ".js" becomes ".jr".
      last.back() = static_cast<char>(last.back() ^ 0x01);
      std::string upper = key;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::vector<std::string> variants{last, upper, key.substr(0, key.size() - 1), key + "x", key + "/",
                                              key.substr(1), std::string(key) + '\0'};
      for (const std::string& variant : variants) {
        // A variant that is itself a real key, such as a name that is already all capitals, would
        // rightly be found, so it is not tested.
        if (keys.contains(variant)) continue;
        EXPECT_EQ(table->find(variant), nullptr) << "variant of " << key;
        EXPECT_FALSE(table->get(variant).has_value());
      }
    }
    EXPECT_EQ(table->find(""), nullptr);
  }
}

TEST(AssetTable, ScriptHashIsTheHashSourceOfTheModuleScript) {
  const auto hashes = fixture_assets().script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, CspHashKind::Script);
  EXPECT_EQ(hashes[0].value, "'sha256-zSC2iQnKlgqC6eKkSgbwjF0ENaEX10yd5ZLI43Q0bF8='");
  // The about page gets the same single hash, not an empty list.
  EXPECT_EQ(fixture_assets().script_hashes("/about.html").size(), 1u);  // no page has hashes of its own

  const auto embedded = embedded_assets().script_hashes("/index.html");
  ASSERT_EQ(embedded.size(), 1u);
  // "'sha256-" is 8 characters, a 32-byte digest in base64 is 44, and the closing quote is 1: 8 +
  // 44 + 1 = 53.
  EXPECT_EQ(embedded[0].value.size(), 53u);
  EXPECT_TRUE(embedded[0].value.starts_with("'sha256-"));
}

TEST(AssetTable, DecompressionRefusesBrokenStreams) {
  const AssetEntry* entry = fixture_assets().find(kScript);
  ASSERT_NE(entry, nullptr);
  // Copies the compressed bytes so that cut and padded versions can be built from them.
  const std::string stream(reinterpret_cast<const char*>(entry->data), entry->size);
  auto decompress = [](const std::string& bytes) {
    return ovlen::shell::brotli_decompress(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  ASSERT_TRUE(decompress(stream).has_value());
  EXPECT_EQ(*decompress(stream), fixture_file(kScript));
  // A stream missing even its last byte is refused, not returned as a shorter file.
  EXPECT_FALSE(decompress(stream.substr(0, stream.size() - 1)).has_value()) << "truncated";
  EXPECT_FALSE(decompress(stream.substr(0, stream.size() / 2)).has_value()) << "truncated";
  // Bytes after a complete stream make the whole input invalid rather than being ignored.
  EXPECT_FALSE(decompress(stream + "x").has_value()) << "bytes after the stream";
  EXPECT_FALSE(decompress("").has_value());
  EXPECT_FALSE(decompress("\xff\xff\xff\xff").has_value());
}

TEST(AssetRequest, KeyOfARequest) {
  struct Case {
    std::string uri;
    std::string key;
  };
  // The key drops scheme and host, even another site's, cuts at the first ? or #, turns
  // backslashes and %2F or %5C into slashes, and merges or trims extra slashes. An empty path
  // gives /index.html. Dot segments stay literal, invalid UTF-8 after decoding becomes EF BF BD,
  // malformed escapes such as %zz stay as written, and %00 becomes a real NUL.
  const std::vector<Case> cases{
      {"ovlen://localhost/", "/index.html"},
      {"ovlen://localhost", "/index.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"ovlen://localhost/assets/a.js?v=1#top", "/assets/a.js"},
      {"ovlen://localhost/assets/a.js#top?v=1", "/assets/a.js"},
      {"ovlen://localhost/?x", "/index.html"},
      {"/assets/a.js/", "/assets/a.js"},
      {"/assets/a.js//", "/assets/a.js"},
      {"//assets//a.js", "/assets/a.js"},
      {"/assets\\a.js", "/assets/a.js"},
      {"/a%20b.js", "/a b.js"},
      {"/a%2Fb", "/a/b"},
      {"/a%5Cb", "/a/b"},
      {"/a%2fb%2E", "/a/b."},
      {"/a/../b", "/a/../b"},
      {"/./a", "/./a"},
      {"/..%2F..%2Fetc/passwd", "/../../etc/passwd"},
      {"/%ff.js", "/\xEF\xBF\xBD.js"},
      {"/%C3%ACnh", "/\xC3\xACnh"},
      {"/%zz%4", "/%zz%4"},
      {"/a%00b", std::string("/a\0b", 4)},
      {"https://elsewhere.example/x/y", "/x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_asset_key(c.uri), c.key) << c.uri;
}

TEST(AssetRequest, ServesKeysWithFallbacksAndContentTypes) {
  struct Case {
    std::string uri;
    std::string served;  // the fixture file whose bytes are the body
    std::string type;
  };
  // An unknown path ends on /index.html. So do a case change, a near-miss extension, and any key
  // that keeps ".." or a NUL, since no table key holds them.
  const std::vector<Case> cases{
      {"ovlen://localhost/", "/index.html", "text/html"},
      {"ovlen://localhost", "/index.html", "text/html"},
      {"ovlen://localhost/index.html", "/index.html", "text/html"},
      {"ovlen://localhost/settings", "/index.html", "text/html"},
      {"ovlen://localhost/settings/deep/path?tab=1", "/index.html", "text/html"},
      {"ovlen://localhost" + kScript, kScript, "text/javascript"},
      {"ovlen://localhost" + kScript + "/", kScript, "text/javascript"},
      {"ovlen://localhost" + kScript + "?v=2", kScript, "text/javascript"},
      {"ovlen://localhost/ASSETS/index-Fx7Q2mPa.js", "/index.html", "text/html"},
      {"ovlen://localhost/assets/index-Fx7Q2mPa.jt", "/index.html", "text/html"},
      {"ovlen://localhost/assets/index-Fx7Q2mPa.j", "/index.html", "text/html"},
      {"ovlen://localhost/assets\\index-Fx7Q2mPa.js", kScript, "text/javascript"},
      {"ovlen://localhost/assets%2Findex-Fx7Q2mPa.js", kScript, "text/javascript"},
      {"ovlen://localhost/assets/index-Kd83LwQz.css", "/assets/index-Kd83LwQz.css", "text/css"},
      {"ovlen://localhost/brand/logo-white.svg", "/brand/logo-white.svg", "image/svg+xml"},
      {"ovlen://localhost/logo.png", "/logo.png", "image/png"},
      {"ovlen://localhost/tex/screw0.png", "/tex/screw0.png", "image/png"},
      {"ovlen://localhost/t%E1%BA%A3i/h%C3%ACnh.png", "/t\xE1\xBA\xA3i/h\xC3\xACnh.png", "image/png"},
      {"ovlen://localhost/assets/inter-latin-400-normal-Ab12Cd34.woff2",
       "/assets/inter-latin-400-normal-Ab12Cd34.woff2", "font/woff2"},
      {"ovlen://localhost/assets/inter-latin-400-normal-Ab12Cd34.woff",
       "/assets/inter-latin-400-normal-Ab12Cd34.woff", "font/woff"},
      // path + ".html", then path + "/index.html"
      {"ovlen://localhost/about", "/about.html", "text/html"},
      {"ovlen://localhost/about/", "/about.html", "text/html"},
      {"ovlen://localhost/docs", "/docs/index.html", "text/html"},
      {"ovlen://localhost/docs/", "/docs/index.html", "text/html"},
      // paths that try to leave the table find only the table
      {"ovlen://localhost/../index.html", "/index.html", "text/html"},
      {"ovlen://localhost/assets/../logo.png", "/index.html", "text/html"},
      {"ovlen://localhost/%2E%2E/%2E%2E/etc/passwd", "/index.html", "text/html"},
      {"ovlen://localhost/..\\..\\etc\\passwd", "/index.html", "text/html"},
      {"ovlen://localhost/%ff%fe", "/index.html", "text/html"},
      {"ovlen://localhost/logo.png%00", "/index.html", "text/html"},
  };
  // Every case answers 200; the body must equal the file named in served, which the fallback cases
  // show is not always the requested path.
  for (const Case& c : cases) {
    const AssetResponse response = serve_asset(fixture_assets(), c.uri);
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_EQ(response.content_type, c.type) << c.uri;
    EXPECT_TRUE(response.body == fixture_file(c.served)) << c.uri << " should serve " << c.served;
  }
}

TEST(AssetRequest, PageDocumentsAreServedAsText) {
  const AssetResponse response = serve_asset(fixture_assets(), "/broken.html");
  EXPECT_EQ(response.status, 200);
  // The expected body is a literal, not the fixture file, and holds EF BF BD, the UTF-8 form of
  // U+FFFD, in two places.
  EXPECT_EQ(response.body, "<p>caf\xEF\xBF\xBD \xEF\xBF\xBD</p>\n");
}

TEST(AssetRequest, EveryResponseAllowsOriginsAndSetsNoContentSecurityPolicy) {
  static const AssetEntry kNoEntry[] = {{"/x", reinterpret_cast<const unsigned char*>("x"), 1}};
  // A table whose lookup always answers nullptr, though entries lists one, so every request misses
  // and ends as a failure response.
  const AssetTable empty([](std::string_view) -> const AssetEntry* { return nullptr; }, kNoEntry, {}, {});
  for (const AssetTable* table : {&fixture_assets(), &embedded_assets(), &empty}) {
    for (const char* uri : {"/", "/logo.png", "/missing", "/assets/index-Fx7Q2mPa.js"}) {
      const AssetResponse response = serve_asset(*table, uri);
      EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*") << uri;
      for (const auto& [name, value] : response.headers) {
        std::string lower = name;
        // Names are lowercased first, so the header is caught in any spelling of its case.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower, "content-security-policy");
      }
    }
  }
}

// A table whose candidates are all absent or broken answers 500; a broken
// entry is skipped for the next fallback.
TEST(AssetRequest, FailsWith500WhenNoCandidateCanBeServed) {
  static const unsigned char kGarbage[] = {0xff, 0xff, 0xff, 0xff};
  const AssetEntry* page = fixture_assets().find("/index.html");
  ASSERT_NE(page, nullptr);
  // Static so the captureless lambda below can reach the array; the table sees later changes to
  // it.
  static AssetEntry entries[2];
  entries[0] = {"/index.html", kGarbage, sizeof kGarbage};
  entries[1] = {"/app.js", kGarbage, sizeof kGarbage};
  auto linear = [](std::string_view key) -> const AssetEntry* {
    for (const AssetEntry& entry : entries) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  };
  const AssetTable broken(linear, entries, {}, {});
  // Both the document and /app.js hold undecodable bytes, and /missing falls back to the broken
  // document, so none can be served.
  for (const char* uri : {"/", "/app.js", "/missing"}) {
    const AssetResponse response = serve_asset(broken, uri);
    EXPECT_EQ(response.status, 500) << uri;
    EXPECT_FALSE(response.body.empty());
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  }

  // With the document now valid, /app.js still fails to decompress, is skipped, and the fallback
  // serves the real index page.
  entries[0] = {"/index.html", page->data, page->size};
  const AssetResponse fallback = serve_asset(broken, "/app.js");
  EXPECT_EQ(fallback.status, 200);
  EXPECT_EQ(fallback.body, fixture_file("/index.html"));
}

TEST(AssetRequest, EmbeddedPageServesItsDocumentAndEveryFile) {
  // handle_asset_request serves from the embedded table, as the loop below relies on.
  const AssetResponse document = ovlen::shell::handle_asset_request("ovlen://localhost/");
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(document.content_type, "text/html");
  EXPECT_NE(document.body.find("<div id=\"root\">"), std::string::npos);
  for (const AssetEntry& entry : embedded_assets().entries()) {
    const AssetResponse response = ovlen::shell::handle_asset_request("ovlen://localhost" + std::string(entry.key));
    EXPECT_EQ(response.status, 200) << entry.key;
    // The body must be as long as the decompressed entry, so serving neither cuts nor pads it.
    EXPECT_EQ(response.body.size(), embedded_assets().get(entry.key)->size()) << entry.key;
    // Every embedded file's extension must map to a specific content type, not the generic one.
    EXPECT_NE(response.content_type, "application/octet-stream") << entry.key;
  }
}

}  // namespace
