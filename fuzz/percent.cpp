// percent_decode: never longer than its input, and text without "%" is itself.
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/percent.hpp"

using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  const std::string decoded = ovlen::percent_decode(text);
  check(decoded.size() <= text.size(), "decoding never lengthens");
  if (text.find('%') == std::string_view::npos) check(decoded == text, "text without % is unchanged");
  // Every escape shortens by two bytes, so the lengths tell how many were taken.
  check((text.size() - decoded.size()) % 2 == 0, "each escape takes three bytes");
  return 0;
}
