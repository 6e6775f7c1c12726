// What every fuzz target shares: stating a property of the code under test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ovlen::fuzz {

// Stops the run (libFuzzer saves the input) when a property does not hold.
inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ovlen::fuzz
