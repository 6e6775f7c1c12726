// read_manifest on any text, with and without local http packages.
//  - An offered release is later than the running version.
//  - Its package address is one the download may use.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/updater_manifest.hpp"

using namespace ovlen::shell;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SemVer current{1, 2, 9, "", ""};
  const std::string_view text = ovlen::fuzz::as_text(data, size);
  for (const bool local : {false, true}) {
    auto release = read_manifest(text, current, local);
    if (!release || !release->has_value()) continue;
    const Release& offered = **release;
    auto version = parse_semver(offered.version);
    check(version.ok(), "an offered version is a version");
    check(compare_semver(*version, current) > 0, "an offered version is later than ours");
    check(allowed_package_url(offered.url, local), "an offered package address is allowed");
  }
  return 0;
}
