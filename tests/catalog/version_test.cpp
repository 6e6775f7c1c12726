/*
 * Table-driven tests of version_parts and compare_versions. Each case gives two version strings,
 * the numeric parts each should split into, and the order expected between them. One test checks
 * the splitting; the other checks each pair, its reverse, and each string against itself. The
 * cases fix the parsing rules for separators, a leading lowercase v, suffix text, empty pieces,
 * leading zeros, non-ASCII digits, numbers beyond 64 bits and surrounding spaces. Trailing zero
 * parts never change the order, as "1.2" against "1.2.0" shows.
 */
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/version.hpp"

namespace ovlen::catalog {
namespace {

// Turns an ordering into a word so that failures print readably, since std::strong_ordering has no
// stream output of its own.
const char* order_name(std::strong_ordering order) {
  if (order < 0) return "less";
  if (order > 0) return "greater";
  return "equal";
}

struct VersionCase {
  std::string a;
  std::string b;
  std::vector<std::uint64_t> parts_a;
  std::vector<std::uint64_t> parts_b;
  std::strong_ordering expected;
};

// Twenty nines exceed the largest 64-bit value, so the piece after "1." in that case splits into
// 0.
const std::string kTwentyNines(20, '9');

// Worked readings from the table: "1.2-beta.3" splits into 1, 2, 0, 3, because "-beta" becomes a 0
// part and ".3" follows it. A letter glued to a number, as in "1.2a", adds nothing.
// "18446744073709551616" is one past the 64-bit maximum and becomes 0.
const VersionCase kCases[] = {
    {"1.2", "1.2.0", {1, 2}, {1, 2, 0}, std::strong_ordering::equal},
    {"1.10", "1.9", {1, 10}, {1, 9}, std::strong_ordering::greater},
    {"1.2.3", "1.2.10", {1, 2, 3}, {1, 2, 10}, std::strong_ordering::less},
    {"2.0.0", "10", {2, 0, 0}, {10}, std::strong_ordering::less},
    {"vv1.4", "1.4", {1, 4}, {1, 4}, std::strong_ordering::equal},
    {"1.2-beta", "1.2", {1, 2, 0}, {1, 2}, std::strong_ordering::equal},
    {"1.2-beta.3", "1.2", {1, 2, 0, 3}, {1, 2}, std::strong_ordering::greater},
    {"1.2.0-rc1", "1.2.0", {1, 2, 0, 0}, {1, 2, 0}, std::strong_ordering::equal},
    {"1.2.0-rc.1", "1.2.0", {1, 2, 0, 0, 1}, {1, 2, 0}, std::strong_ordering::greater},
    {"2.0b", "2", {2, 0}, {2}, std::strong_ordering::equal},
    {"1.2a", "1.2", {1, 2}, {1, 2}, std::strong_ordering::equal},
    {"1+2", "1-2", {1, 2}, {1, 2}, std::strong_ordering::equal},
    {"1_2", "1", {1}, {1}, std::strong_ordering::equal},
    {"1..2", "1.0.2", {1, 0, 2}, {1, 0, 2}, std::strong_ordering::equal},
    {"1.2.", "1.2", {1, 2, 0}, {1, 2}, std::strong_ordering::equal},
    {"1.02", "1.2", {1, 2}, {1, 2}, std::strong_ordering::equal},
    {"abc", "0", {0}, {0}, std::strong_ordering::equal},
    // Further rules.
    {"v2", "2", {2}, {2}, std::strong_ordering::equal},
    {"V2", "2", {0}, {2}, std::strong_ordering::less},
    {"1.v2", "1.0", {1, 0}, {1, 0}, std::strong_ordering::equal},
    {"", "0", {0}, {0}, std::strong_ordering::equal},
    {"", "0.0.0", {0}, {0, 0, 0}, std::strong_ordering::equal},
    {"", "0.1", {0}, {0, 1}, std::strong_ordering::less},
    {" 1.2", "0.2", {0, 2}, {0, 2}, std::strong_ordering::equal},
    {" 1.2", "1.2", {0, 2}, {1, 2}, std::strong_ordering::less},
    {"1.2 ", "1.2", {1, 2}, {1, 2}, std::strong_ordering::equal},
    {"1." + kTwentyNines, "1", {1, 0}, {1}, std::strong_ordering::equal},
    {"18446744073709551615", "18446744073709551614", {18446744073709551615ull}, {18446744073709551614ull},
     std::strong_ordering::greater},
    {"18446744073709551616", "0", {0}, {0}, std::strong_ordering::equal},
    {"1.\xEF\xBC\x92", "1", {1, 0}, {1}, std::strong_ordering::equal},  // full-width two
    {"\xD9\xA3.1", "0.1", {0, 1}, {0, 1}, std::strong_ordering::equal},  // Arabic-Indic three
    {"-1", "0.1", {0, 1}, {0, 1}, std::strong_ordering::equal},
};

TEST(VersionParts, SplitsAndCountsEachPiece) {
  for (const VersionCase& c : kCases) {
    // Each string is streamed after a failure so that the failing row can be found in the table.
    EXPECT_EQ(version_parts(c.a), c.parts_a) << '"' << c.a << '"';
    EXPECT_EQ(version_parts(c.b), c.parts_b) << '"' << c.b << '"';
  }
}

TEST(CompareVersions, OrdersEveryPairAndItsReverse) {
  for (const VersionCase& c : kCases) {
    EXPECT_STREQ(order_name(compare_versions(c.a, c.b)), order_name(c.expected)) << c.a << " vs " << c.b;
    // 0 <=> expected reverses the expected order: greater becomes less, and equal stays equal.
    EXPECT_STREQ(order_name(compare_versions(c.b, c.a)), order_name(0 <=> c.expected)) << c.b << " vs " << c.a;
    EXPECT_STREQ(order_name(compare_versions(c.a, c.a)), "equal") << c.a;
  }
}

}  // namespace
}  // namespace ovlen::catalog
