// The HTTP client of catalog and release-feed requests (libcurl). One client
// per request: nothing is cached or shared between fetches.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen::catalog {

inline constexpr std::string_view kUserAgent = "Ovlen-Hub/1.2.9";
// Bounds one whole exchange: connecting, the head and the last byte of the body.
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};

class HttpClient {
 public:
  CURL* handle() const { return handle_.get(); }

 private:
  friend Result<HttpClient> new_http_client(std::chrono::milliseconds timeout);
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  explicit HttpClient(CURL* handle) : handle_(handle) {}
  std::unique_ptr<CURL, Cleanup> handle_;
};

// A client with the hub's user agent and whole-request time-out; redirects
// are followed (HTTP and HTTPS only). Fails with "network" when it cannot be
// built. The time-out is a parameter only so that tests need not wait 20 s.
Result<HttpClient> new_http_client(std::chrono::milliseconds timeout = kRequestTimeout);

// One GET of `url`, exactly as written. The status of the final response is
// looked at before any of its body is read: 404 gives "not_found", any other
// status outside 200-299 "server", and such a body is never read. No response
// or a body not received in full gives "network". The body is returned as
// raw bytes.
Result<std::string> http_get(const HttpClient& client, std::string_view url);

}  // namespace ovlen::catalog
