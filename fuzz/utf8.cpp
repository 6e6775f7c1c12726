// utf8_lossy: the output is always valid UTF-8 (checked by GLib, independently
// of our own check), valid input passes unchanged, and a second pass changes
// nothing.
#include <glib.h>

#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using ovlen::fuzz::check;

namespace {

// GLib refuses NUL inside a length-bounded text, so each NUL-free run is checked.
bool glib_says_valid(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    if (!g_utf8_validate(text.data() + start, static_cast<gssize>(end - start), nullptr)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = ovlen::fuzz::as_text(data, size);
  const std::string out = ovlen::utf8_lossy(bytes);
  check(glib_says_valid(out), "lossy output is valid UTF-8");
  check(ovlen::is_valid_utf8(out), "is_valid_utf8 accepts the lossy output");
  const bool valid = ovlen::is_valid_utf8(bytes);
  check(valid == glib_says_valid(bytes), "is_valid_utf8 agrees with GLib");
  if (valid) check(out == bytes, "valid input is unchanged");
  check(ovlen::utf8_lossy(out) == out, "a second pass changes nothing");
  return 0;
}
