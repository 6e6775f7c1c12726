// UTF-8 checks and lossy conversion.
#pragma once

#include <string>
#include <string_view>

namespace ovlen {

bool is_valid_utf8(std::string_view bytes);

// Copies the bytes, replacing each maximal ill-formed subsequence by one
// U+FFFD (the replacement practice the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

}  // namespace ovlen
