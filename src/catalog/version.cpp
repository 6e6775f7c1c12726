/*
 * Turns a version text into a list of numbers and orders two texts by those lists. version_parts
 * cuts the text at separators and keeps only the leading digits of each piece. compare_versions
 * then compares the two lists number by number.
 */
#include "catalog/version.hpp"

#include <algorithm>
#include <limits>

namespace ovlen::catalog {
namespace {

bool is_separator(char c) { return c == '.' || c == '-' || c == '+'; }

std::uint64_t piece_number(std::string_view piece) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check is value * 10 + digit > max, rearranged so that the test itself cannot overflow.
    if (value > (kMax - digit) / 10) return 0;  // beyond 64 bits counts as nothing
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so the last piece is also pushed: "1..2" gives [1,0,2] and
  // "" gives [0].
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      parts.push_back(piece_number(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const std::vector<std::uint64_t> left = version_parts(a);
  const std::vector<std::uint64_t> right = version_parts(b);
  const std::size_t length = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    // The comparison is numeric, not textual: "1.10" against "1.9" compares [1,10] with [1,9] and
    // is greater. "1.0" and "1" are equal after padding.
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

}  // namespace ovlen::catalog
