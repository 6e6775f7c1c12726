// The release manifest of the self-update: which version is offered, and for
// this system the package's address and minisign signature.
//
// {"version": "1.3.0", "notes": "...", "pub_date": "...",
//  "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
// or with `url` and `signature` at the top level instead of `platforms`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"
#include "shell/context.hpp"

namespace ovlen::shell {

// The platform keys tried, in this order.
inline constexpr std::string_view kUpdatePlatformKeys[] = {"linux-x86_64", "linux"};

struct Release {
  std::string version;              // as the manifest writes it
  std::optional<std::string> date;  // `pub_date`
  std::optional<std::string> body;  // `notes`
  std::string url;
  std::string signature;  // the signature file's text (or its Base64)
  JsonValue raw;          // the whole manifest
};

// -1, 0 or 1 as `a` comes before, equals or follows `b` in semantic-version
// order (build metadata does not count).
int compare_semver(const SemVer& a, const SemVer& b);

// Whether the package address may be used: "https://", or with
// `allow_local_http` also an http address whose host is 127.0.0.1.
bool allowed_package_url(std::string_view url, bool allow_local_http);

// Reads a manifest body. The release, or none when its version is not later
// than `current`; fails with a text when the body or its entry for this
// system is not valid.
Result<std::optional<Release>> read_manifest(std::string_view body, const SemVer& current, bool allow_local_http);

}  // namespace ovlen::shell
