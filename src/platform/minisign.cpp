/*
 * Parses minisign key and signature texts and checks data against them with OpenSSL. The two
 * parsers split the text into lines, Base64-decode the payload lines and copy fixed-offset fields
 * into PublicKey and Signature. verify_bytes and verify_fd check in one order: key id, then the
 * Ed25519 signature over the data (or its BLAKE2b-512 digest when prehashed), then the global
 * signature. Every failure carries the fixed text of an Error.
 */
#include "platform/minisign.hpp"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base64.hpp"

namespace ovlen::minisign {
namespace {

// Turns an Error into a failure whose message is that error's fixed text.
Failure failure(Error error) { return fail(std::string(error_text(error))); }

// The lines of `text`, without their line breaks (a "\r" before "\n" is dropped).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b"; a final newline adds no empty line, but "a\n\nb" keeps the empty
  // middle one. Empty text gives no lines.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool ed25519_verify(const PublicKey& key, const std::uint8_t* signature, const std::uint8_t* data, std::size_t size) {
  // The key is built from the raw 32 bytes; any OpenSSL setup failure counts as "does not verify".
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 signs the message itself, which is why it is verified in
  // one EVP_DigestVerify call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // An empty message still needs a valid pointer.
  static const std::uint8_t empty = 0;
  return EVP_DigestVerify(ctx.get(), signature, 64, size ? data : &empty, size) == 1;
}

Status check_key_id(const PublicKey& key, const Signature& signature) {
  // Comparing ids first makes a signature by another key report other_key rather than mismatch.
  if (key.id != signature.key_id) return failure(Error::other_key);
  return {};
}

Status check_global(const PublicKey& key, const Signature& signature) {
  // The global signature covers the 64 signature bytes followed by the trusted comment, whose
  // "trusted comment: " prefix was already stripped by parse_signature.
  std::string signed_text(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_text += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(),
                      reinterpret_cast<const std::uint8_t*>(signed_text.data()), signed_text.size()))
    return failure(Error::bad_trusted_comment);
  return {};
}

// Reads the whole file through `fd` from its start into BLAKE2b-512.
bool blake2b_fd(int fd, std::array<std::uint8_t, 64>& digest) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return false;
  // Reads 64 KiB at a time with pread at explicit offsets, so reading starts at 0 and the
  // descriptor's own position is neither used nor moved.
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    ssize_t got = pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return false;
    offset += got;
  }
  unsigned int size = 0;
  // Success also requires the digest to be exactly 64 bytes long.
  return EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) == 1 && size == digest.size();
}

bool blake2b_bytes(std::string_view data, std::array<std::uint8_t, 64>& digest) {
  unsigned int size = 0;
  return EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) == 1 &&
         size == digest.size();
}

}  // namespace

std::string_view error_text(Error error) {
  switch (error) {
    case Error::bad_key:
      return "the update key is not a valid minisign public key";
    case Error::bad_signature_file:
      return "the update signature is not a valid minisign signature";
    case Error::unknown_algorithm:
      return "the update signature uses an unknown algorithm";
    case Error::other_key:
      return "the update is signed with another key";
    case Error::mismatch:
      return "the update signature does not match the package";
    case Error::bad_trusted_comment:
      return "the trusted comment of the update signature does not verify";
    case Error::unreadable:
      return "the downloaded update cannot be read";
  }
  // Reached only for a value outside the listed enumerators.
  return "the update signature does not verify";
}

Result<PublicKey> parse_public_key(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  std::size_t at = 0;
  if (!lines.empty() && lines[0].starts_with("untrusted comment:")) at = 1;
  // Empty text, or a comment line alone, leaves no key line.
  if (at >= lines.size()) return failure(Error::bad_key);
  // Only blank lines may follow the key line.
  for (std::size_t i = at + 1; i < lines.size(); ++i)
    if (!lines[i].empty()) return failure(Error::bad_key);
  auto bytes = base64_decode(lines[at]);
  // 42 bytes = 2 algorithm bytes + 8 id bytes + 32 key bytes; a key must say "Ed", never "ED".
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) return failure(Error::bad_key);
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  static constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines must come in order: untrusted comment, signature, trusted comment, global
  // signature; only blank lines may follow.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return failure(Error::bad_signature_file);
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!lines[i].empty()) return failure(Error::bad_signature_file);
  auto body = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes = 2 algorithm bytes + 8 key-id bytes + 64 signature bytes.
  if (!body || !global || body->size() != 74 || global->size() != 64) return failure(Error::bad_signature_file);
  Signature signature;
  if (body->compare(0, 2, "ED") == 0)
    signature.prehashed = true;
  else if (body->compare(0, 2, "Ed") != 0)
    return failure(Error::unknown_algorithm);
  std::memcpy(signature.key_id.data(), body->data() + 2, 8);
  std::memcpy(signature.signature.data(), body->data() + 10, 64);
  // split_lines already dropped any "\r", so the comment is exactly the text after the prefix.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

Status verify_bytes(const PublicKey& key, const Signature& signature, std::string_view data) {
  // The order of checks fixes which error is reported: other_key, then mismatch, then
  // bad_trusted_comment.
  if (Status id = check_key_id(key, signature); !id) return id;
  bool ok;
  if (signature.prehashed) {
    std::array<std::uint8_t, 64> digest{};
    if (!blake2b_bytes(data, digest)) return failure(Error::unreadable);
    ok = ed25519_verify(key, signature.signature.data(), digest.data(), digest.size());
  } else {
    ok = ed25519_verify(key, signature.signature.data(), reinterpret_cast<const std::uint8_t*>(data.data()),
                        data.size());
  }
  if (!ok) return failure(Error::mismatch);
  return check_global(key, signature);
}

Status verify_fd(const PublicKey& key, const Signature& signature, int fd) {
  if (Status id = check_key_id(key, signature); !id) return id;
  if (signature.prehashed) {
    std::array<std::uint8_t, 64> digest{};
    // Hashing streams the file, so a prehashed signature never needs the whole file in memory.
    if (!blake2b_fd(fd, digest)) return failure(Error::unreadable);
    if (!ed25519_verify(key, signature.signature.data(), digest.data(), digest.size()))
      return failure(Error::mismatch);
    return check_global(key, signature);
  }
  // Plain Ed25519 signs the whole message at once: map the file rather than
  // copy it.
  struct stat info {};
  if (fstat(fd, &info) != 0) return failure(Error::unreadable);
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a zero length, so an empty file is checked as empty bytes directly.
  if (size == 0) return verify_bytes(key, signature, std::string_view());
  // A private read-only mapping gives verify_bytes a view of the file without copying it.
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return failure(Error::unreadable);
  Status result = verify_bytes(key, signature, std::string_view(static_cast<const char*>(map), size));
  // Unmapped only after verify_bytes has returned, since its view points into the mapping.
  munmap(map, size);
  return result;
}

}  // namespace ovlen::minisign
