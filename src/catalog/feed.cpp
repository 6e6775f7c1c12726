/*
 * Finds a product's latest release. The feed address is resolved against the base URL and given a
 * time parameter unless local_source_path takes it for a local path. It is then fetched, and its
 * JSON is read into a Latest with a version, notes and a download address. Fetch failures pass
 * through unchanged; a feed document that cannot be used is a server failure. serialize_latest
 * writes a Latest back out as JSON.
 */
#include "catalog/feed.hpp"

#include "catalog/fetch_error.hpp"
#include "catalog/location.hpp"
#include "platform/json.hpp"

namespace ovlen::catalog {
namespace {

std::string string_member(const JsonValue& document, std::string_view key) {
  const std::string* value = document.find_string(key);
  return value != nullptr ? *value : std::string();
}

// A self-update feed always takes its download from the product's own "windows" entry. Other feeds
// prefer the document's "windows" member when it is not empty. When neither is there, the
// reference is empty.
std::string download_reference(const JsonValue& document, const Product& product) {
  if (product.feed_kind != SELF_UPDATE_FEED_KIND) {
    std::string windows = string_member(document, "windows");
    if (!windows.empty()) return windows;
  }
  const auto entry = product.downloads.find("windows");
  return entry != product.downloads.end() ? entry->second : std::string();
}

}  // namespace

// Times before 1970 give 0.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// t is added with "&" when the address already has a query. So "a/feed.json" with 42 gives
// "a/feed.json?t=42", and "a/f?x=1" gives "a/f?x=1&t=42".
std::string feed_request_location(std::string_view feed_location, std::uint64_t seconds) {
  std::string location(feed_location);
  location += feed_location.find('?') != std::string_view::npos ? "&t=" : "?t=";
  location += std::to_string(seconds);
  return location;
}

Result<Latest> read_release_feed(std::string_view text, const Product& product, std::string_view base_url) {
  Result<JsonValue> document = parse_json(text);
  if (!document) return fetch_failure(FetchError::server);
  // A document that is no object has no members, hence no version.
  const std::string raw_version = string_member(*document, "version");
  std::string_view version = raw_version;
  while (version.starts_with('v')) version.remove_prefix(1);
  Latest latest;
  latest.version = std::string(version);
  if (latest.version.empty()) return fetch_failure(FetchError::server);
  latest.notes = string_member(*document, "notes");
  latest.url = resolve_url(base_url, download_reference(*document, product));
  return latest;
}

Result<Latest> fetch_latest_release(const Product& product, std::string_view base_url,
                                    const ReleaseCheckOptions& options) {
  // A fault is answered at the border of the release checks, not renamed here.
  if (product.feed.empty()) return fetch_failure(FetchError::not_found);
  const std::string feed_location = resolve_url(base_url, product.feed);
  std::string request_location = feed_location;
  if (!local_source_path(feed_location)) {
    // When options.clock is set, it replaces the system clock for the time parameter.
    const auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
    request_location = feed_request_location(feed_location, unix_seconds(now));
  }
  Result<std::string> text = fetch_text(request_location, options.fetch);
  if (!text) return text.failure();
  return read_release_feed(*text, product, base_url);
}

nlohmann::ordered_json serialize_latest(const Latest& latest) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = latest.version;
  json["notes"] = latest.notes;
  json["url"] = latest.url;
  return json;
}

}  // namespace ovlen::catalog
