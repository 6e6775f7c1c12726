// Path texts. "/" is the separator; a catalog-supplied name is never joined
// with std::filesystem's operator/ (an absolute right side would replace the left).
#pragma once

#include <string>
#include <string_view>

namespace ovlen {

// `folder` and `name` joined with one "/": none is added when the folder is
// empty or already ends with "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace ovlen
