/*
 * Trims Unicode white space from UTF-8 text, decoding it one code point at a time.
 */
#include "account/text.hpp"

namespace ovlen::account {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The lead byte alone fixes the length, so "é" (C3 A9) has one extra byte and gives (0x03 << 6) |
// 0x29 = U+00E9. A sequence cut off by the end of the text stops early.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  while (extra-- > 0 && i < text.size()) cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return cp;
}

// begin is the start of the first non-space code point and end is the end of the last one, so " a
// b " gives "a b". Empty or all-space text gives "".
std::string trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_white_space(next_code_point(text, i))) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  if (begin == text.size()) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace ovlen::account
