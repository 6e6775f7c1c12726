// Reading a catalog or release-feed location as text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "catalog/http.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

struct FetchOptions {
  std::chrono::milliseconds timeout = kRequestTimeout;  // whole-request limit of remote reads
};

// A local location (see local_source_path) is read as a file that must be
// valid UTF-8; any failure gives "not_found". A remote one is requested with
// a GET through its own client and its body decoded as UTF-8 with ill-formed
// sequences replaced; failures give "network", "not_found" (404) or "server".
// A byte-order mark is kept in both cases.
Result<std::string> fetch_text(std::string_view source, const FetchOptions& options = {});

}  // namespace ovlen::catalog
