/*
 * Builds the parts of a browser sign-in address with PKCE: the random verifier and state, the S256
 * challenge of the verifier, the loopback redirect address and the authorisation address that
 * joins them. The secrets come from three random version-4 UUIDs. The challenge is the SHA-256
 * digest of the verifier written as unpadded base64url.
 */
#include "account/pkce.hpp"

#include <openssl/sha.h>

#include <array>

#include "platform/files.hpp"

namespace ovlen::account {

// Each escaped byte becomes three characters, so a space gives "%20" and "/" gives "%2F". The
// bytes of a multi-byte UTF-8 character are escaped one by one.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// The 32 digest bytes are cut into 6-bit groups: 256 bits give 42 full characters and 4 bits left
// over.
std::string pkce_challenge(std::string_view verifier) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const unsigned char byte : digest) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 0x3F]);
    }
  }
  // The 4 leftover bits get two zero bits below them to make the 43rd character; no "=" padding
  // follows.
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

Result<std::string> random_uuid_simple() {
  std::array<unsigned char, 16> bytes{};
  if (Status filled = random_bytes(bytes.data(), bytes.size()); !filled) return filled.failure();
  // These fixed bits make the 13th hex digit always 4, and the 17th one of 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

Result<SignInSecrets> make_sign_in_secrets() {
  Result<std::string> first = random_uuid_simple();
  if (!first) return first.failure();
  Result<std::string> second = random_uuid_simple();
  if (!second) return second.failure();
  Result<std::string> state = random_uuid_simple();
  if (!state) return state.failure();
  // The verifier is the two UUIDs joined, 64 hex digits. The first failed draw ends the call with
  // its failure.
  return SignInSecrets{*first + *second, *state};
}

std::string redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The challenge and state are appended unescaped: base64url and lower-case hex use only characters
// that percent_encode would leave as they are.
std::string authorization_url(std::string_view auth_url, std::string_view client_id, std::string_view redirect,
                              std::string_view challenge, std::string_view state) {
  std::string url(auth_url);
  url += "?client_id=";
  url += percent_encode(client_id);
  url += "&redirect_uri=";
  url += percent_encode(redirect);
  url += "&response_type=code&scope=";
  url += percent_encode("openid email profile");
  url += "&code_challenge=";
  url += challenge;
  url += "&code_challenge_method=S256&state=";
  url += state;
  url += "&prompt=select_account";
  return url;
}

}  // namespace ovlen::account
