// The Info.plist reader, XML and binary ("bplist00") property lists alike.
// A version it gives is never empty.
#include <cstdint>

#include "detect/audio_plugins.hpp"
#include "fuzz_check.hpp"

using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto version = ovlen::detect::plist_bundle_version(ovlen::fuzz::as_text(data, size));
  if (version) check(!version->empty(), "a stated version is not empty");
  return 0;
}
