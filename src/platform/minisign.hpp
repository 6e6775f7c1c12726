// Minisign public keys and signatures, and the check of a file against them.
//
// A key file is a comment line and the Base64 of "Ed", the 8-byte key id and
// the 32-byte Ed25519 key. A signature file is an untrusted comment line, the
// Base64 of the algorithm ("Ed": the file itself is signed; "ED": its
// BLAKE2b-512 hash is), the key id and the 64-byte signature, then a
// "trusted comment: " line and the Base64 of the global signature, which
// signs the signature followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen::minisign {

enum class Error {
  bad_key,            // not a minisign Ed25519 public key
  bad_signature_file, // not a minisign signature file
  unknown_algorithm,  // a signature algorithm other than "Ed" and "ED"
  other_key,          // signed with a key of another id
  mismatch,           // the signature does not verify the file
  bad_trusted_comment,// the global signature does not verify
  unreadable,         // the file could not be read
};

// The text of a failure, as it reaches the page.
std::string_view error_text(Error error);

struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (comment line optional), or of its key line.
Result<PublicKey> parse_public_key(std::string_view text);
// The text of a signature file.
Result<Signature> parse_signature(std::string_view text);

// Checks the whole content of the open file `fd` (read from its start) as
// `minisign -V` does: key id, signature and global signature.
Status verify_fd(const PublicKey& key, const Signature& signature, int fd);
// The same over bytes in memory.
Status verify_bytes(const PublicKey& key, const Signature& signature, std::string_view data);

}  // namespace ovlen::minisign
