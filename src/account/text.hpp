// Unicode white space in UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovlen::account {

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

// One code point of valid UTF-8 text at `i`, which moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Without leading and trailing White_Space characters; inner ones stay.
std::string trim_white_space(std::string_view text);

}  // namespace ovlen::account
