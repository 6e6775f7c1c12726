// Keys and signatures made at test time with the system's `minisign` command.
#pragma once

#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace ovlen::test {

struct MinisignKey {
  std::string public_path;
  std::string secret_path;
  std::string public_text;    // the public-key file
  std::string public_base64;  // its Base64, as the program is configured with it
};

// A new key pair without a password in `dir`, named `name`.
MinisignKey make_minisign_key(const TempDir& dir, std::string_view name);

// The signature file's text for `file`: prehashed ("ED", minisign's default)
// or, with `legacy`, plain ("Ed", minisign -l).
std::string minisign_sign(const MinisignKey& key, const std::string& file, bool legacy,
                          std::string_view trusted_comment = "release");

}  // namespace ovlen::test
