// Window icons from PNG bytes.
#pragma once

#include <cstddef>

#include "platform/result.hpp"
#include "shell/context.hpp"

namespace ovlen::shell {

// Decodes a PNG image into 8-bit RGBA (an alpha channel is added when the
// image has none). Safe on any thread.
Result<Icon> decode_png_icon(const unsigned char* data, std::size_t size);

}  // namespace ovlen::shell
