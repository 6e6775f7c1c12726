// Standard Base64 (RFC 4648, with padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovlen {

// `bytes` as padded Base64.
std::string base64_encode(std::string_view bytes);

// The bytes of `text`, or none when it is not valid padded Base64. Line
// breaks and other white space are not accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ovlen
