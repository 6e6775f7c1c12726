/*
 * Checks base64_encode and base64_decode both ways on the standard vectors and on bytes holding
 * NUL and 0xff. Decoding must refuse unpadded, overpadded, misplaced-padding, newline and
 * non-alphabet text.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

namespace ovlen {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RefusesTextThatIsNotPaddedBase64) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v\n", "Zm-v", "=Zm9"}) {
    EXPECT_FALSE(base64_decode(text)) << text;
  }
}

}  // namespace
}  // namespace ovlen
