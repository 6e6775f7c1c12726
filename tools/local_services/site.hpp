// One request to the local services and one answer, apart from the HTTP
// server that carries them, so that the same answers serve the program run
// by scripts/run.sh and the tests' own servers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovlen::local {

struct SiteRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query, not decoded
  std::string query;   // what follows "?", or empty
  std::string body;
};

struct SiteReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

// The path part of an "http://host:port/path" address, "/" when it has none.
inline std::string path_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
}

}  // namespace ovlen::local
