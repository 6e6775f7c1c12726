// Percent-decoding of URL text.
#pragma once

#include <string>
#include <string_view>

namespace ovlen {

// "%XY" with two hexadecimal digits becomes the byte XY; any other "%" is
// copied as it is, and so is every other byte ("+" stays "+"). The result may
// hold any bytes: callers decide how to read them as text.
std::string percent_decode(std::string_view text);

}  // namespace ovlen
