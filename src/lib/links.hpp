// Commands that send the user outside the program: show an install location in
// the file manager, open a product's user manual, open one of the fixed web
// pages. All of them start a program (platform/open) and return at once,
// without waiting for it.
#pragma once

#include <array>
#include <string_view>

#include "catalog/types.hpp"
#include "hub/hub.hpp"
#include "platform/env.hpp"
#include "platform/open.hpp"
#include "platform/error_code.hpp"

namespace ovlen {

// One row of the fixed link table: a key the page sends and the page it opens.
struct LinkRow {
  std::string_view key;
  std::string_view url;  // always an "https://" address
};

// The four rows: "website", "facebook_group", "privacy" and kAppLinkKey.
const std::array<LinkRow, 4>& link_table();

// The key of the row that opens the page of one of the maker's applications.
inline constexpr std::string_view kAppLinkKey = "studio";

// The address of `key` (exact, case-sensitive match), or "bad_link".
Result<std::string_view> link_address(std::string_view key);

// The manual link to open: the preferred language's link when it is not empty,
// else the other one. Only emptiness counts; the link itself is not checked.
std::string_view choose_manual_link(const catalog::Text& manual, bool en);

// Opens the page of `key`: "bad_link" for a key not in the table, "browser".
Status open_link(std::string_view key, const Env& env = system_env());

// Opens the user manual of product `id` (`en`: English first, else Vietnamese
// first). Errors: "unknown", "no_manual" (the chosen link does not begin with
// "https://"), "browser".
Status hub_manual(Hub& hub, std::string_view id, bool en, const Env& env = system_env());

// Shows `path` in the file manager, but only when it equals byte for byte one
// of the install locations detected for product `id` right now.
// Errors: "unknown", "not_installed", "open_failed".
Status hub_reveal(Hub& hub, std::string_view id, std::string_view path, const Env& env = system_env());

}  // namespace ovlen
