#include "catalog/fetch.hpp"

#include <limits>

#include "catalog/fetch_error.hpp"
#include "catalog/location.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace ovlen::catalog {
namespace {

Result<std::string> read_local_text(const std::string& path) {
  Result<std::string> content = read_file(path);
  if (!content || !is_valid_utf8(*content)) return fetch_failure(FetchError::not_found);
  return content;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

Result<std::string> fetch_remote_text(std::string_view url, const FetchOptions& options) {
  http::Request request;
  request.url = std::string(url);
  request.deadline = options.timeout;
  request.max_redirects = 10;
  request.protocols = "http,https";
  request.redirect_protocols = "http,https";
  request.proxy = options.proxy;
  // The body has no size limit of its own; running out of memory fails the read.
  http::MemorySink sink(std::numeric_limits<std::size_t>::max());
  http::Callbacks callbacks;
  // A failure status ends the exchange at its head: its body is never read.
  callbacks.on_head = [](const http::Head& head) { return is_success(head.status); };
  const http::Exchange exchange = http::perform(request, sink, callbacks);
  if (exchange.head && !is_success(exchange.head->status))
    return fetch_failure(exchange.head->status == 404 ? FetchError::not_found : FetchError::server);
  if (!exchange.ok()) return fetch_failure(FetchError::network);
  return utf8_lossy(sink.data());
}

}  // namespace

Result<std::string> fetch_text(std::string_view source, const FetchOptions& options) {
  const std::optional<std::string> path = local_source_path(source);
  if (path) return read_local_text(*path);
  return fetch_remote_text(source, options);
}

}  // namespace ovlen::catalog
