// read_release_feed on any text, for a plug-in product with and without a
// catalog download and for the hub's own manifest kind.
//  - An accepted feed gives a non-empty version without leading "v"s.
//  - What serialize_latest writes of it reads again with the same version and
//    notes.
#include <cstdint>

#include "catalog/feed.hpp"
#include "catalog/fetch_error.hpp"
#include "fuzz_check.hpp"
#include "platform/json.hpp"

using namespace ovlen::catalog;
using ovlen::fuzz::check;

namespace {

Product make_product(std::string feed_kind, std::unordered_map<std::string, std::string> downloads) {
  Product p;
  p.id = "ovlen-glue";
  p.name = "Ovlen Glue";
  p.kind = "plugin";
  p.feed = "feeds/glue.json";
  p.feed_kind = std::move(feed_kind);
  p.downloads = std::move(downloads);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Product products[] = {
      make_product("plugin", {{"windows", "downloads/glue-setup.exe"}}),
      make_product("plugin", {}),
      make_product(std::string(SELF_UPDATE_FEED_KIND), {{"windows", "https://dl.example.invalid/hub.exe"}}),
  };
  static const std::string_view bases[] = {"https://example.invalid/plugins/", ""};
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  for (const auto& product : products)
    for (const auto base : bases) {
      const auto latest = read_release_feed(text, product, base);
      if (!latest) {
        check(fetch_error_of(latest.error()) == FetchError::server, "a refused feed is a server failure");
        continue;
      }
      check(!latest->version.empty() && latest->version.front() != 'v', "version non-empty, no leading v");
      const std::string written = ovlen::dump_json(serialize_latest(*latest));
      const auto again = read_release_feed(written, product, base);
      check(bool(again), "the written release reads again");
      check(again->version == latest->version && again->notes == latest->notes, "same version and notes");
    }
  return 0;
}
