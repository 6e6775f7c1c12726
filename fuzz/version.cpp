// compare_versions is a total order on every text: the input holds three
// version texts separated by newlines; the order must be reflexive,
// antisymmetric and transitive over them.
#include <array>
#include <cstdint>

#include "catalog/version.hpp"
#include "fuzz_check.hpp"

using ovlen::catalog::compare_versions;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = ovlen::fuzz::as_text(data, size);
  std::array<std::string_view, 3> v;
  for (auto& text : v) {
    const std::size_t end = rest.find('\n');
    text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  for (const auto& text : v) {
    check(!ovlen::catalog::version_parts(text).empty(), "version_parts is never empty");
    check(compare_versions(text, text) == 0, "reflexive");
  }
  for (const auto& a : v)
    for (const auto& b : v) {
      const auto ab = compare_versions(a, b);
      const auto ba = compare_versions(b, a);
      check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "antisymmetric");
      for (const auto& c : v) {
        if (ab <= 0 && compare_versions(b, c) <= 0) check(compare_versions(a, c) <= 0, "transitive (<=)");
        if (ab == 0 && compare_versions(b, c) == 0) check(compare_versions(a, c) == 0, "transitive (==)");
      }
    }
  return 0;
}
