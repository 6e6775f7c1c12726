/*
 * Parses a release manifest and decides whether it offers a version later than the running one,
 * following semantic-version precedence including pre-release identifiers. read_manifest parses
 * the JSON, compares the version, picks this system's entry from platforms or from the top level,
 * checks its package address and signature, and copies the optional notes and date into a Release
 * that also keeps the whole parsed manifest.
 */
#include "shell/updater_manifest.hpp"

#include <charconv>
#include <vector>

#include "platform/http.hpp"

namespace ovlen::shell {
namespace {

// Splits on every dot and keeps empty parts: "rc.1" gives "rc" and "1", "a." gives "a" and "", and
// "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// A part counts as numeric only when from_chars reads all of it: "12" is 12, while "", "1a" and
// "+1" are not numbers.
std::optional<std::uint64_t> numeric(std::string_view part) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// For example, "alpha.1" comes before "alpha.beta" because a numeric part precedes a text part,
// and "alpha" comes before "alpha.1" because, with all shared parts equal, the shorter list comes
// first.
int compare_pre(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release follows its pre-releases
  if (b.empty()) return -1;
  auto left = split_dots(a);
  auto right = split_dots(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    auto x = numeric(left[i]);
    auto y = numeric(right[i]);
    if (x && y) {
      if (*x != *y) return *x < *y ? -1 : 1;
    } else if (x || y) {
      return x ? -1 : 1;  // numeric identifiers come first
    } else if (int c = left[i].compare(right[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

// An absent or null value gives nullptr without setting the flag; any other non-string sets
// wrong_type, which the caller shares across several keys and tests once.
const std::string* optional_text(const JsonValue& object, std::string_view key, bool& wrong_type) {
  const JsonValue* value = object.find(key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_string()) wrong_type = true;
  return value->is_string() ? &value->text : nullptr;
}

}  // namespace

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  return compare_pre(a.pre, b.pre);
}

bool allowed_package_url(std::string_view url, bool allow_local_http) {
  if (url.starts_with("https://") && url.size() > 8) return true;
  if (!allow_local_http) return false;
  // The host that the download will connect to, read as the client reads it:
  // "http://127.0.0.1:@localhost/" begins like a local address but is not one.
  const std::optional<http::UrlTarget> target = http::url_target(url);
  return target && target->scheme == "http" && target->host == "127.0.0.1";
}

Result<std::optional<Release>> read_manifest(std::string_view body, const SemVer& current, bool allow_local_http) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return fail("the release manifest is not a JSON object");
  const JsonValue& manifest = *parsed;

  const std::string* version_text = manifest.find_string("version");
  if (!version_text) return fail("the release manifest has no version");
  auto version = parse_semver(*version_text);
  if (!version) return fail("the release manifest's version is not valid: " + *version_text);
  // A version that is not later than current gives no release before the entry is looked at, so
  // such a manifest needs no valid entry.
  if (compare_semver(*version, current) <= 0) return std::optional<Release>();

  // The entry for this system: the first platform key present, else the
  // top-level pair.
  const JsonValue* entry = nullptr;
  std::string where = "the release manifest";
  // A null platforms value counts as absent, and when platforms holds none of the keys the
  // top-level pair is used instead.
  if (const JsonValue* platforms = manifest.find("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("the release manifest's platforms are not an object");
    for (std::string_view key : kUpdatePlatformKeys) {
      if (const JsonValue* found = platforms->find(key)) {
        entry = found;
        where = "the release manifest's entry " + std::string(key);
        break;
      }
    }
  }
  if (!entry) {
    // Only when neither url nor signature is at the top level does the failure name the first
    // platform key; with one of them present, the missing one is reported below.
    if (!manifest.find("url") && !manifest.find("signature"))
      return fail("the release manifest has no package for this system (" +
                  std::string(kUpdatePlatformKeys[0]) + ")");
    entry = &manifest;
  }
  if (!entry->is_object()) return fail(where + " is not an object");
  const std::string* url = entry->find_string("url");
  const std::string* signature = entry->find_string("signature");
  if (!url || url->empty()) return fail(where + " has no package address (url)");
  if (!signature || signature->empty()) return fail(where + " has no signature");
  if (!allowed_package_url(*url, allow_local_http)) return fail("the update package address is not https: " + *url);

  bool wrong_type = false;
  // date and notes are read from the top level even when the package comes from a platform entry.
  const std::string* date = optional_text(manifest, "pub_date", wrong_type);
  const std::string* notes = optional_text(manifest, "notes", wrong_type);
  if (wrong_type) return fail("the release manifest's notes or date are not texts");

  Release release;
  release.version = *version_text;
  if (date) release.date = *date;
  if (notes) release.body = *notes;
  release.url = *url;
  release.signature = *signature;
  // Moved last because version_text, url, signature, date and notes point into parsed and have
  // been copied out above.
  release.raw = std::move(*parsed);
  return std::optional<Release>(std::move(release));
}

}  // namespace ovlen::shell
