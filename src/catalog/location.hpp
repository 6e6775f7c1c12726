// Location texts of catalogs, release feeds and installers, and the joining of
// relative references to a base URL. Pure text work: no state, no network, no
// failure. (The hub's data folder is platform/known_folders.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "build_config.hpp"

namespace ovlen::catalog {

// The maker's plug-in site; used when a catalog gives no base URL.
inline constexpr std::string_view DEFAULT_BASE_URL = build::kDefaultBaseUrl;
static_assert(DEFAULT_BASE_URL.starts_with("https://") && DEFAULT_BASE_URL.ends_with("/plugins/"),
              "the default base URL must be an HTTPS URL whose path is /plugins/");

// The file-system path of a local location ("file://" URL or plain path), or
// none for an "http://" or "https://" location. Prefixes are matched in lower
// case only. A "file://" URL loses everything from its first "?" or "#", is
// percent-decoded (broken escapes stay literal) and read as UTF-8 with
// ill-formed sequences replaced by U+FFFD.
std::optional<std::string> local_source_path(std::string_view location);

// `reference` joined to `base` (or DEFAULT_BASE_URL when `base` is empty) with
// one "/" between them; an empty reference stays empty and a reference that
// contains "://" is returned unchanged.
std::string resolve_url(std::string_view base, std::string_view reference);

}  // namespace ovlen::catalog
