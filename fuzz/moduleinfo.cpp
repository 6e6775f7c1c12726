// The "Version" search in a moduleinfo.json: a version it gives holds no
// quote and lies inside the text, after the key.
#include <cstdint>

#include "detect/audio_plugins.hpp"
#include "fuzz_check.hpp"

using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  const auto version = ovlen::detect::module_info_version(text);
  if (!version) return 0;
  check(version->find('"') == std::string::npos, "no quote inside the version");
  const std::size_t key = text.find("\"Version\"");
  check(key != std::string_view::npos && text.find("\"" + *version + "\"", key + 9) != std::string_view::npos,
        "the version is quoted text after the key");
  return 0;
}
