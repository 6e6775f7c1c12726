/*
 * Maps the page's link keys to compiled-in addresses and opens them. It also opens a product's
 * manual and reveals one of its installed locations. hub_manual prefers the requested language and
 * falls back to the other. hub_reveal acts only on a path that detection reports for the product
 * at the time of the call.
 */
#include "lib/links.hpp"

#include "build_config.hpp"
#include "detect/installed.hpp"

namespace ovlen {

const std::array<LinkRow, 4>& link_table() {
  // This is built once, on the first call, and returned by reference afterwards.
  static const std::array<LinkRow, 4> table{{
      {"website", build::kWebsiteUrl},
      {"facebook_group", build::kCommunityGroupUrl},
      {"privacy", build::kPrivacyUrl},
      {kAppLinkKey, build::kAppPageUrl},
  }};
  return table;
}

Result<std::string_view> link_address(std::string_view key) {
  for (const LinkRow& row : link_table()) {
    if (row.key.size() == key.size() && row.key == key) return row.url;
  }
  // A key matches only byte for byte; any other key is bad_link.
  return fail(ErrorCode::bad_link);
}

std::string_view choose_manual_link(const catalog::Text& manual, bool en) {
  const std::string& first = en ? manual.en : manual.vi;
  const std::string& second = en ? manual.vi : manual.en;
  // Example: with en true, an empty English link and a Vietnamese one, the Vietnamese is chosen.
  // When both are empty the result is empty, and hub_manual then fails with no_manual.
  return first.empty() ? second : first;
}

Status open_link(std::string_view key, const Env& env) {
  Result<std::string_view> url = link_address(key);
  if (!url) return url.failure();
  return open_url(*url, env);
}

Status hub_manual(Hub& hub, std::string_view id, bool en, const Env& env) {
  Result<FoundProduct> found = find_product(hub, id);
  if (!found) return found.failure();
  const std::string_view link = choose_manual_link(found->product.manual, en);
  if (!link.starts_with("https://")) return fail(ErrorCode::no_manual);
  return open_url(link, env);
}

Status hub_reveal(Hub& hub, std::string_view id, std::string_view path, const Env& env) {
  Result<FoundProduct> found = find_product(hub, id);
  if (!found) return found.failure();
  // Detected afresh: the page may still list a location that is gone.
  const std::optional<detect::Installed> installed = detect::detect_installed(found->product, env);
  if (!installed) return fail(ErrorCode::not_installed);
  for (const detect::Location& location : installed->locations) {
    // Byte for byte: no folding of case or separators.
    if (location.path.size() == path.size() && location.path == path) {
      return reveal_in_explorer(path, env);
    }
  }
  // A path that detection no longer lists is refused even if the page still shows it.
  return fail(ErrorCode::not_installed);
}

}  // namespace ovlen
