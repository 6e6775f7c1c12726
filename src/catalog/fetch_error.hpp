// Why a catalog, a release feed or a file could not be had. The texts reach
// the page as a product's latest_error and are kept byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error_code.hpp"

namespace ovlen::catalog {

enum class FetchError : std::uint8_t {
  network,    // no reply (nothing reachable, or the request could not be made)
  server,     // a reply that cannot be used
  not_found,  // nothing at the location
};

std::string_view fetch_error_text(FetchError error);

// The kind a failure text names (compared exactly); none for any other text.
std::optional<FetchError> fetch_error_of(std::string_view text);

inline Failure fetch_failure(FetchError error) { return Failure{std::string(fetch_error_text(error))}; }

}  // namespace ovlen::catalog
