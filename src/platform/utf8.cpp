/*
 * Validates and repairs UTF-8 and finds Unicode white space. sequence_at measures one sequence by
 * the standard well-formedness table. is_valid_utf8 stops at the first ill-formed sequence, while
 * utf8_lossy replaces each such sequence and carries on after it. white_space_at decodes at most
 * three bytes to test one character, and trim_white_space uses it to strip both ends.
 */
#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace ovlen {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed;
// `maximal` receives the length of the maximal ill-formed prefix (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& maximal) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  maximal = 1;
  if (b0 < 0x80) return 1;

  std::size_t need;
  // Narrowing the second byte's range is what excludes overlong forms (E0, F0), surrogates (ED)
  // and values above U+10FFFF (F4). The later bytes are plain continuation bytes.
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }

  for (std::size_t k = 1; k < need; ++k) {
    // A sequence cut off by the end of input is ill-formed. `maximal` then covers the bytes that
    // did fit.
    if (pos + k >= s.size()) return 0;
    const std::uint8_t b = byte(pos + k);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return 0;
    // For example, with E2 82 41: E2 needs 3 bytes, 82 fits so maximal becomes 2, then 41 fails.
    // The lossy copy writes one U+FFFD, skips two bytes and copies 41 as itself.
    maximal = k + 1;
  }
  return need;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0, maximal = 0;
  while (pos < bytes.size()) {
    const std::size_t n = sequence_at(bytes, pos, maximal);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, maximal = 0;
  while (pos < bytes.size()) {
    const std::size_t n = sequence_at(bytes, pos, maximal);
    if (n == 0) {
      out += kReplacement;
      pos += maximal;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::size_t white_space_at(std::string_view text, std::size_t pos) {
  // Every White_Space character is one, two or three bytes long.
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::size_t left = pos < text.size() ? text.size() - pos : 0;
  if (left == 0) return 0;
  if (b(0) < 0x80) return is_white_space(b(0)) ? 1 : 0;
  if (b(0) >= 0xC2 && b(0) <= 0xDF && left >= 2) {
    // For C2 A0 this yields (0x02 << 6) | 0x20 = 0xA0, a no-break space, so the result is 2.
    const char32_t c = (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return (b(1) & 0xC0) == 0x80 && is_white_space(c) ? 2 : 0;
  }
  if (b(0) >= 0xE0 && b(0) <= 0xEF && left >= 3) {
    if ((b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
    const char32_t c = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return is_white_space(c) ? 3 : 0;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = white_space_at(text, begin)) begin += n;
  text.remove_prefix(begin);
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
      // Only a character that ends exactly at the last byte is removed. For a text ending in C2
      // A0, length 1 tests A0 alone and gets 0, then length 2 decodes C2 A0 and gets 2.
      if (white_space_at(text, text.size() - len) == len) {
        text.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

}  // namespace ovlen
