/*
 * Parses version text in three steps: the build metadata after the first '+', then the pre-release
 * after the first '-' of what remains, then exactly three dot-separated numbers.
 */
#include "shell/context.hpp"

#include <charconv>

namespace ovlen::shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Requires one or more dot-separated parts, each non-empty and made of ASCII letters, digits or
// '-'. For example, "beta.1" passes, but "a..b", ".a" and "a." fail.
bool valid_dotted(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? text.size() - start : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Leading zeros are refused ("01" fails, "0" passes). Overflow or trailing text also fails.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  // The '+' is split off first, so a '-' inside the build metadata is not taken for a pre-release.
  // For example, "1.0.0+a-b" gives build "a-b".
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_dotted(version.build)) return fail("invalid version: " + std::string(text));
    core = core.substr(0, plus);
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (!valid_dotted(version.pre)) return fail("invalid version: " + std::string(text));
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos ||
      !parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch)) {
    return fail("invalid version: " + std::string(text));
  }
  return version;
}

}  // namespace ovlen::shell
