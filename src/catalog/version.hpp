// The order of version texts. Lenient: any text has a place in the order.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ovlen::catalog {

// The part numbers of a version text: leading lowercase "v"s removed, split at
// every ".", "-" and "+" (empty pieces kept), each piece counting the run of
// ASCII digits at its start (0 when there is none or when it overflows 64 bits).
// Never empty.
std::vector<std::uint64_t> version_parts(std::string_view text);

// Compares part by part, the shorter list padded with zeros.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace ovlen::catalog
