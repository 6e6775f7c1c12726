/*
 * Checks that each FetchError kind and its text convert both ways through the three functions, and
 * that texts close to a real one give no kind.
 */
#include "catalog/fetch_error.hpp"

#include <gtest/gtest.h>

namespace ovlen::catalog {
namespace {

TEST(FetchError, TextsAndKindsMatchExactly) {
  const std::pair<FetchError, std::string_view> rows[] = {
      {FetchError::network, "network"}, {FetchError::server, "server"}, {FetchError::not_found, "not_found"}};
  for (const auto& [kind, text] : rows) {
    EXPECT_EQ(fetch_error_text(kind), text);
    EXPECT_EQ(fetch_error_of(text), kind);
    EXPECT_EQ(fetch_failure(kind).text, text);
  }
  // A changed case, a trailing space or an inner space each make a different text, so matching is
  // exact.
  for (std::string_view other : {"", "Network", "server ", "not found", "unknown"}) {
    EXPECT_EQ(fetch_error_of(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace ovlen::catalog
