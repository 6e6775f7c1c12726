/*
 * Tells a local location from a remote URL, and joins relative references to a base URL by plain
 * string concatenation.
 */
#include "catalog/location.hpp"

#include "platform/percent.hpp"
#include "platform/utf8.hpp"

namespace ovlen::catalog {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

}  // namespace

std::optional<std::string> local_source_path(std::string_view location) {
  if (location.starts_with(kFileScheme)) {
    std::string_view rest = location.substr(kFileScheme.size());
    // Cuts at the first "?" or "#"; with neither, find_first_of gives npos and substr keeps the
    // whole rest.
    rest = rest.substr(0, rest.find_first_of("?#"));
    return utf8_lossy(percent_decode(rest));
  }
  if (location.starts_with(kHttpScheme) || location.starts_with(kHttpsScheme)) return std::nullopt;
  return std::string(location);
}

std::string resolve_url(std::string_view base, std::string_view reference) {
  if (reference.empty()) return {};
  if (reference.find("://") != std::string_view::npos) return std::string(reference);
  std::string result(base.empty() ? DEFAULT_BASE_URL : base);
  if (!result.ends_with('/')) result.push_back('/');
  result.append(reference);
  return result;
}

}  // namespace ovlen::catalog
