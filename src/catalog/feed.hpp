// A product's release feed and its latest release.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "catalog/fetch.hpp"
#include "catalog/types.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

// The `feed_kind` of a product whose feed is the hub's own release manifest:
// only its "version" and "notes" are read, the download comes from the catalog.
inline constexpr std::string_view SELF_UPDATE_FEED_KIND = "hub-manifest";

struct ReleaseCheckOptions {
  FetchOptions fetch;
  // The wall clock used for the cache-busting query; empty means the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
};

// Whole seconds since 1970-01-01 00:00 UTC; 0 for an earlier time.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

// A remote feed location with "t=<seconds>" appended after "?", or after "&"
// when the location already holds a "?".
std::string feed_request_location(std::string_view feed_location, std::uint64_t seconds);

// Reads a feed document (steps after the fetch): "server" when the text is not
// one JSON value or gives no version. The download location comes from the
// feed's "windows" (plug-in kind only) or else from the product's downloads,
// resolved against `base_url`.
Result<Latest> read_release_feed(std::string_view text, const Product& product, std::string_view base_url);

// The release check of one product: "not_found" without a feed, else the
// feed's fetch and reading. Catches everything.
Result<Latest> fetch_latest_release(const Product& product, std::string_view base_url,
                                    const ReleaseCheckOptions& options = {});

// {"version":…,"notes":…,"url":…}, every member always present.
nlohmann::ordered_json serialize_latest(const Latest& latest);

}  // namespace ovlen::catalog
