// The minisign key and signature readers on any text, then the check of a
// signature that reads against the key that reads (never crashes, whatever
// the two readers accepted).
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/minisign.hpp"

using namespace ovlen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto key = minisign::parse_public_key(text);
  auto signature = minisign::parse_signature(text);
  if (key && signature) (void)minisign::verify_bytes(*key, *signature, text);
  return 0;
}
