#include "catalog/location.hpp"

#include "platform/utf8.hpp"

namespace ovlen::catalog {
namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

void append_component(std::string& path, std::string_view component) {
  if (!path.empty() && !is_separator(path.back())) path.push_back('/');
  path.append(component);
}

}  // namespace

std::optional<std::string> local_source_path(std::string_view location) {
  if (location.starts_with(kFileScheme)) {
    std::string_view rest = location.substr(kFileScheme.size());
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

std::optional<std::string> data_dir(const Env& env) {
  std::optional<std::string> path = env.get("APPDATA");
  if (!path) return std::nullopt;
  append_component(*path, "DuvazorErazo");
  append_component(*path, "Hub");
  return path;
}

}  // namespace ovlen::catalog
