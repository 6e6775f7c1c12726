/*
 * Tests utf8_lossy, is_valid_utf8 and trim_white_space. A parameterized table pairs each input
 * with its lossy form and its validity. Each maximal ill-formed subsequence becomes one R. A
 * truncated sequence that begins correctly therefore gives one R, while bytes that can neither
 * start nor continue a sequence give one R each.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace ovlen {
namespace {

// R holds the bytes of U+FFFD, the replacement character.
const std::string R = "\xEF\xBF\xBD";

struct LossyCase {
  std::string input;
  std::string expected;
  bool valid;
};

// Lets gtest name a failing case by its input bytes.
void PrintTo(const LossyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  const auto& c = GetParam();
  EXPECT_EQ(utf8_lossy(c.input), c.expected);
  EXPECT_EQ(is_valid_utf8(c.input), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    ::testing::Values(LossyCase{"", "", true}, LossyCase{"plain", "plain", true},
                      LossyCase{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
                      LossyCase{"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5", true},
                      LossyCase{"\xC3\x28", R + "(", false},              // lead byte without continuation
                      LossyCase{"\xFF.json", R + ".json", false},         // never a lead byte
                      LossyCase{"\xE2\x82", R, false},                    // truncated 3-byte sequence: one U+FFFD
                      LossyCase{"\xE2\x82x", R + "x", false},
                      LossyCase{"\xF0\x9F\x8E", R, false},                // truncated 4-byte sequence
                      LossyCase{"\xC0\xAF", R + R, false},                // overlong: two
                      LossyCase{"\xED\xA0\x80", R + R + R, false},        // surrogate: three
                      LossyCase{"\xF4\x90\x80\x80", R + R + R + R, false},  // above U+10FFFF
                      LossyCase{"\x80\x80", R + R, false},
                      LossyCase{"\xEF\xBB\xBFx", "\xEF\xBB\xBFx", true}));  // a BOM is kept

TEST(TrimWhiteSpace, BothEnds) {
  // Both ends carry ASCII controls and multi-byte white space, and the blank in the middle stays.
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80x y\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80"), "x y");
  // A zero-width space is not white space.
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\na b\xC2\xA0\xE3\x80\x80\r\n"), "a b");
  // An input made only of white space, single-byte or multi-byte, trims to empty.
  EXPECT_EQ(trim_white_space("\xE2\x80\x83"), "");
  EXPECT_EQ(trim_white_space("x\xE2\x80\x8B"), "x\xE2\x80\x8B");  // zero width space is not White_Space
}

}  // namespace
}  // namespace ovlen
