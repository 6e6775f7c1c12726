// Reading a catalog or release-feed location as text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "platform/result.hpp"

namespace ovlen::catalog {

// Bounds one whole remote read: connecting, the head and the last byte of the body.
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};

struct FetchOptions {
  std::chrono::milliseconds timeout = kRequestTimeout;  // whole-request limit of remote reads
  // The proxy of remote reads; none leaves the choice to the environment
  // (http_proxy, https_proxy, ...). Tests route requests through their own.
  std::optional<http::Proxy> proxy;
};

// A local location (see local_source_path) is read as a file that must be
// valid UTF-8; any failure gives "not_found". A remote one is requested with
// one GET of the location exactly as written, with the hub's user agent, at
// most 10 redirects (HTTP and HTTPS only) and the whole-request limit. The
// status of the final response is looked at before any of its body is read:
// 404 gives "not_found", any other status outside 200-299 "server", and such a
// body is never read. No response or a body not received in full gives
// "network". The body is decoded as UTF-8 with ill-formed sequences replaced.
// A byte-order mark is kept in both cases.
Result<std::string> fetch_text(std::string_view source, const FetchOptions& options = {});

}  // namespace ovlen::catalog
