// UTF-8 checks, lossy conversion and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovlen {

bool is_valid_utf8(std::string_view bytes);

// Copies the bytes, replacing each maximal ill-formed subsequence by one
// U+FFFD (the replacement practice the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

// The length in bytes of the White_Space character that starts at `pos`, or
// 0 (also for bytes that are not well-formed UTF-8).
std::size_t white_space_at(std::string_view text, std::size_t pos);

// Without leading and trailing White_Space characters; inner ones stay, and
// bytes that are not well-formed UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace ovlen
