/*
 * Maps each fetch failure kind to its shared error text and back; fetch_error_of tries the three
 * kinds in kKinds order and returns the first whose text matches exactly.
 */
#include "catalog/fetch_error.hpp"

#include <array>

namespace ovlen::catalog {
namespace {

constexpr std::array kKinds{FetchError::network, FetchError::server, FetchError::not_found};

}  // namespace

std::string_view fetch_error_text(FetchError error) {
  switch (error) {
    case FetchError::network: return error_text(ErrorCode::network);
    case FetchError::server: return error_text(ErrorCode::server);
    case FetchError::not_found: return error_text(ErrorCode::not_found);
  }
  // Reached only for a value outside the three enumerators.
  return error_text(ErrorCode::network);
}

std::optional<FetchError> fetch_error_of(std::string_view text) {
  for (FetchError kind : kKinds) {
    if (fetch_error_text(kind) == text) return kind;
  }
  return std::nullopt;
}

}  // namespace ovlen::catalog
