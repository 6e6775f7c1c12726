#include "catalog/fetch.hpp"

#include "catalog/location.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace ovlen::catalog {
namespace {

Result<std::string> read_local_text(const std::string& path) {
  Result<std::string> content = read_file(path);
  if (!content || !is_valid_utf8(*content)) return fail("not_found");
  return content;
}

Result<std::string> fetch_remote_text(std::string_view url, const FetchOptions& options) {
  Result<HttpClient> client = new_http_client(options.timeout);
  if (!client) return client.failure();
  Result<std::string> body = http_get(*client, url);
  if (!body) return body.failure();
  return utf8_lossy(*body);
}

}  // namespace

Result<std::string> fetch_text(std::string_view source, const FetchOptions& options) {
  bool local = false;
  try {
    const std::optional<std::string> path = local_source_path(source);
    local = path.has_value();
    if (local) return read_local_text(*path);
    return fetch_remote_text(source, options);
  } catch (...) {
    return fail(local ? "not_found" : "network");
  }
}

}  // namespace ovlen::catalog
