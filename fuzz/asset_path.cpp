// The request path of the page's own scheme, over the embedded table and over
// the asset tests' table (folder and ".html" fallbacks, a non-ASCII key).
//  - The asset key of any address is "/"-led, with no empty component and no
//    "\", and valid UTF-8.
//  - A lookup finds only an entry whose key is exactly the one asked for.
//  - A served answer is always the body of an entry of the table: no address
//    reaches anything outside it.
#include <cstdint>
#include <set>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "shell/assets.hpp"

namespace ovlen::shell {
const AssetTable& fixture_assets();  // generated from tests/shell/assets_fixture
}

using namespace ovlen::shell;
using ovlen::fuzz::check;

namespace {

struct Table {
  const AssetTable* table;
  std::set<std::string> bodies;  // what serve_asset may answer with
};

Table load(const AssetTable& table) {
  Table t{&table, {}};
  for (const AssetEntry& entry : table.entries()) {
    auto body = table.get(entry.key);
    check(bool(body), "every entry decompresses");
    t.bodies.insert(entry.key.ends_with(".html") ? ovlen::utf8_lossy(*body) : *body);
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table tables[] = {load(embedded_assets()), load(fixture_assets())};
  const std::string_view address = ovlen::fuzz::as_text(data, size);

  const std::string key = request_asset_key(address);
  check(key.starts_with('/') && key.find("//") == std::string::npos && !key.ends_with('/'),
        "key is /-led with no empty component");
  check(key.find('\\') == std::string::npos, "no backslash in a key");
  check(ovlen::is_valid_utf8(key), "key is valid UTF-8");

  for (const Table& t : tables) {
    for (const std::string_view asked : {std::string_view(key), address}) {
      const AssetEntry* entry = t.table->find(asked);
      if (entry) check(entry->key == asked, "a lookup finds only the exact key");
    }
    const AssetResponse response = serve_asset(*t.table, address);
    check(response.status == 200 || response.status == 500, "200 or 500");
    if (response.status == 200) check(t.bodies.contains(response.body), "the answer is an entry of the table");
  }
  return 0;
}
