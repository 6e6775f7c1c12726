#include "catalog/http.hpp"

#include <mutex>

namespace ovlen::catalog {
namespace {

// libcurl's global set-up is not safe to run twice at once; run it once.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct Exchange {
  CURL* handle = nullptr;
  std::string body;
  bool refused = false;  // a final status outside 200-299 came before its body
  long refused_status = 0;
};

std::size_t refuse(Exchange& exchange, long status) {
  exchange.refused = true;
  exchange.refused_status = status;
  return 0;  // stops the transfer
}

long current_status(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Called once per header line; an empty line ends a response head. A head
// with a failure status stops the transfer there, so its body is never read.
// Informational and redirect heads go on: libcurl follows the redirects it
// can, and a redirect it does not follow is judged when the transfer ends.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    const long status = current_status(exchange->handle);
    const bool goes_on = status >= 100 && status <= 399;
    if (!goes_on) return refuse(*exchange, status);
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const long status = current_status(exchange->handle);
  if (!is_success(status)) return refuse(*exchange, status);
  try {
    exchange->body.append(data, length);
  } catch (...) {
    return 0;  // out of memory: the body cannot be read in full
  }
  return length;
}

Failure status_failure(long status) { return fail(status == 404 ? "not_found" : "server"); }

}  // namespace

Result<HttpClient> new_http_client(std::chrono::milliseconds timeout) {
  if (!curl_ready()) return fail("network");
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return fail("network");
  HttpClient client(handle);
  const bool set_up =
      curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  if (!set_up) return fail("network");
  return client;
}

Result<std::string> http_get(const HttpClient& client, std::string_view url) {
  CURL* handle = client.handle();
  Exchange exchange;
  exchange.handle = handle;
  const std::string target(url);
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  const CURLcode code = curl_easy_perform(handle);
  if (exchange.refused) return status_failure(exchange.refused_status);
  if (code != CURLE_OK) return fail("network");
  const long status = current_status(handle);
  if (!is_success(status)) return status_failure(status);
  return std::move(exchange.body);
}

}  // namespace ovlen::catalog
