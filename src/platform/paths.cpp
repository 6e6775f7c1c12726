/*
 * ("a", "b") and ("a/", "b") both give "a/b"; ("", "b") gives "b".
 */
#include "platform/paths.hpp"

namespace ovlen {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace ovlen
