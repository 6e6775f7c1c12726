// The pieces of a Google sign-in request: PKCE verifier and challenge
// (RFC 7636, S256), the state, and the authorisation address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen::account {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// Base64url without padding of the SHA-256 digest of the verifier: 43 characters.
std::string pkce_challenge(std::string_view verifier);

// A random version-4 UUID in its simple form (32 lower-case hex digits),
// from the system's cryptographic random source.
Result<std::string> random_uuid_simple();

struct SignInSecrets {
  std::string verifier;  // two UUIDs: 64 hex digits
  std::string state;     // a third UUID: 32 hex digits
};
Result<SignInSecrets> make_sign_in_secrets();

// "http://127.0.0.1:<port>"
std::string redirect_uri(std::uint16_t port);

// The authorisation address with client_id, redirect_uri, response_type,
// scope, code_challenge, code_challenge_method, state and prompt, in that order.
std::string authorization_url(std::string_view auth_url, std::string_view client_id, std::string_view redirect,
                              std::string_view challenge, std::string_view state);

}  // namespace ovlen::account
