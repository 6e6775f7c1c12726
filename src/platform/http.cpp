#include "platform/http.hpp"


#include <memory>

#include "build_config.hpp"
#include "platform/curl_api.hpp"
#include "platform/fd_io.hpp"

namespace ovlen::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 200 OK" -> 200; 0 when the line has no three-digit status.
long parse_status(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// The body's length as the head states it; unknown for a chunked body or a
// Content-Length that is not a plain number.
std::optional<std::uint64_t> stated_length(const Head& head) {
  if (head.header("Transfer-Encoding")) return std::nullopt;
  const std::optional<std::string_view> text = head.header("Content-Length");
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t length = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

enum class Stop { none, at_head, sink, cancel };

// The state of one transfer, shared by libcurl's callbacks on the calling thread.
struct Transfer {
  Transfer(const Request& r, Sink& s, const Callbacks& c) : request(r), sink(s), callbacks(c) {}

  const Request& request;
  Sink& sink;
  const Callbacks& callbacks;

  long status = 0;              // of the head being read
  std::vector<Header> headers;  // of the head being read
  std::optional<Head> redirect;  // the last head that libcurl is expected to follow
  std::optional<Head> head;      // the final head, once handed to the caller
  std::uint64_t received = 0;
  Stop stop = Stop::none;

  bool cancelled() const { return callbacks.cancel != nullptr && callbacks.cancel->cancelled(); }
  bool follows_redirects() const { return request.max_redirects > 0; }
};

// Hands the final head to the caller; false stops the transfer there.
bool report_head(Transfer& t, Head head) {
  t.head = std::move(head);
  bool goes_on = true;
  if (t.callbacks.on_head) {
    try {
      goes_on = t.callbacks.on_head(*t.head);
    } catch (...) {
      goes_on = false;
    }
  }
  if (!goes_on) t.stop = Stop::at_head;
  return goes_on;
}

// Called once per header line. Only the heads of the server's responses come
// here: a proxy's answer to CONNECT is kept from this callback
// (CURLOPT_SUPPRESS_CONNECT_HEADERS). Informational heads and the redirects
// that libcurl follows are passed over; the first other head is the final one.
// Lines after it (trailers) are ignored.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.head) return length;
  if (t.cancelled()) {
    t.stop = Stop::cancel;
    return 0;
  }
  const std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {
      t.status = parse_status(line);
      t.headers.clear();
      return length;
    }
    if (trim(line).empty()) {
      Head head;
      head.status = t.status;
      head.headers = std::move(t.headers);
      t.headers.clear();
      head.content_length = stated_length(head);
      if (head.status >= 100 && head.status <= 199) return length;
      const std::optional<std::string_view> location = head.header("Location");
      if (t.follows_redirects() && head.status >= 300 && head.status <= 399 && location && !location->empty()) {
        t.redirect = std::move(head);
        return length;
      }
      t.redirect.reset();
      return report_head(t, std::move(head)) ? length : 0;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
      t.headers.back().second += ' ';  // a folded line continues the value before it
      t.headers.back().second += trim(line);
      return length;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      t.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return length;
  } catch (...) {
    return 0;  // out of memory: the head cannot be read
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!t.head) {
    // A redirect head that libcurl did not follow after all is the final one.
    if (!t.redirect) return 0;
    Head head = std::move(*t.redirect);
    t.redirect.reset();
    if (!report_head(t, std::move(head))) return 0;
  }
  if (t.cancelled()) {
    t.stop = Stop::cancel;
    return 0;
  }
  bool goes_on = false;
  try {
    goes_on = t.sink.write(std::string_view(data, length));
  } catch (...) {
  }
  if (!goes_on) {
    t.stop = Stop::sink;
    return 0;
  }
  t.received += length;
  if (t.callbacks.on_progress) {
    try {
      goes_on = t.callbacks.on_progress(t.received, t.head->content_length);
    } catch (...) {
      goes_on = false;
    }
    if (!goes_on) {
      t.stop = Stop::cancel;
      return 0;
    }
  }
  return length;
}

// libcurl calls this often, also while nothing arrives: the place to notice a cancel.
int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.cancelled()) return 0;
  t.stop = Stop::cancel;
  return 1;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_api()->easy_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_api()->slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using List = std::unique_ptr<curl_slist, ListCleanup>;

bool has_header(const Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (iequals(key, name)) return true;
  return false;
}

// The request's own header lines, plus the lines that keep libcurl from
// adding headers of its own to a POST.
bool build_headers(const CurlApi& api, const Request& request, List& list) {
  auto append = [&api, &list](const std::string& line) {
    curl_slist* grown = api.slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return false;
  }
  if (request.method == Method::post) {
    if (request.suppress_expect && !has_header(request, "Expect") && !append("Expect:")) return false;
    // libcurl would otherwise send a form content type the caller did not ask for.
    if (!has_header(request, "Content-Type") && !append("Content-Type:")) return false;
  }
  return true;
}

// Sets one option of one handle.
struct Setter {
  const CurlApi& api;
  CURL* handle;
  template <class T>
  bool operator()(CURLoption option, T value) const {
    return api.easy_setopt(handle, option, value) == CURLE_OK;
  }
};

bool configure(const CurlApi& api, CURL* handle, const Request& request, const curl_slist* headers,
               Transfer& transfer) {
  const Setter set{api, handle};
  bool ok = set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_HTTPHEADER, headers) &&
            set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            set(CURLOPT_PROTOCOLS_STR, request.protocols.c_str()) &&
            set(CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str()) &&
            set(CURLOPT_HEADERFUNCTION, on_header) && set(CURLOPT_HEADERDATA, &transfer) &&
            set(CURLOPT_WRITEFUNCTION, on_body) && set(CURLOPT_WRITEDATA, &transfer) &&
            set(CURLOPT_XFERINFOFUNCTION, on_xfer) && set(CURLOPT_XFERINFODATA, &transfer) &&
            set(CURLOPT_NOPROGRESS, 0L);
  if (!ok) return false;
  if (request.method == Method::post) {
    ok = set(CURLOPT_POST, 1L) &&
         set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
         set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    ok = set(CURLOPT_HTTPGET, 1L);
  }
  if (ok && request.send_user_agent) ok = set(CURLOPT_USERAGENT, user_agent().data());
  if (ok && request.http_1_1) ok = set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (ok && request.deadline.count() > 0)
    ok = set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  if (ok && request.connect_limit.count() > 0)
    ok = set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  if (ok && request.low_speed_bytes > 0 && request.low_speed_time.count() > 0)
    ok = set(CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes) &&
         set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  if (ok && request.max_redirects > 0)
    ok = set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, request.max_redirects);
  if (ok && request.receive_buffer > 0)
    ok = set(CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_buffer));
  if (ok && request.proxy) {
    // An explicit proxy serves every host: no_proxy from the environment does not apply.
    ok = set(CURLOPT_PROXY, request.proxy->url.c_str()) && set(CURLOPT_NOPROXY, "") &&
         set(CURLOPT_HTTPPROXYTUNNEL, request.proxy->tunnel ? 1L : 0L);
  }
  return ok;
}

Exchange run(const Request& request, Sink& sink, const Callbacks& callbacks) {
  Exchange exchange;
  const CurlApi* api = curl_api();
  if (api == nullptr) return exchange;
  Easy handle(api->easy_init());
  List headers;
  if (!handle || !build_headers(*api, request, headers)) return exchange;
  Transfer transfer(request, sink, callbacks);
  if (!configure(*api, handle.get(), request, headers.get(), transfer)) return exchange;

  const CURLcode code = api->easy_perform(handle.get());
  // A redirect head that ended the transfer without being followed is the final one.
  if (code == CURLE_OK && !transfer.head && transfer.redirect && transfer.stop == Stop::none) {
    Head head = std::move(*transfer.redirect);
    report_head(transfer, std::move(head));
  }
  exchange.head = transfer.head;
  exchange.body_bytes = transfer.received;
  switch (transfer.stop) {
    case Stop::at_head: exchange.outcome = Outcome::stopped_at_head; break;
    case Stop::sink: exchange.outcome = Outcome::sink_failed; break;
    case Stop::cancel: exchange.outcome = Outcome::cancelled; break;
    case Stop::none:
      if (!transfer.head) {
        exchange.outcome = Outcome::no_reply;
      } else {
        exchange.outcome = code == CURLE_OK ? Outcome::complete : Outcome::cut_short;
      }
      break;
  }
  return exchange;
}

}  // namespace

std::string_view user_agent() {
  static const std::string agent = std::string("Ovlen-Hub/") + build::kVersion;
  return agent;
}

std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

bool MemorySink::write(std::string_view piece) {
  if (piece.size() > cap_ - data_.size()) {
    over_cap_ = true;
    return false;
  }
  try {
    data_.append(piece);
  } catch (...) {
    return false;  // out of memory
  }
  return true;
}

bool FdSink::write(std::string_view piece) {
  error_ = write_all(fd_, piece);
  return error_ == 0;
}

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::complete: return "complete";
    case Outcome::no_reply: return "no_reply";
    case Outcome::cut_short: return "cut_short";
    case Outcome::stopped_at_head: return "stopped_at_head";
    case Outcome::sink_failed: return "sink_failed";
    case Outcome::cancelled: return "cancelled";
  }
  return "unknown";
}

Exchange perform(const Request& request, Sink& sink, const Callbacks& callbacks) {
  try {
    return run(request, sink, callbacks);
  } catch (...) {
    return Exchange{};  // no_reply
  }
}

std::optional<UrlTarget> url_target(std::string_view url) {
  const CurlApi* api = curl_api();
  if (api == nullptr || url.find('\0') != std::string_view::npos) return std::nullopt;
  struct UrlCleanup {
    void operator()(CURLU* handle) const { curl_api()->url_cleanup(handle); }
  };
  const std::unique_ptr<CURLU, UrlCleanup> handle(api->url());
  if (!handle) return std::nullopt;
  try {
    // No flags: unlike the transfer itself, no scheme is guessed.
    if (api->url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
      char* text = nullptr;
      if (api->url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
      const std::unique_ptr<char, decltype(api->free)> owned(text, api->free);
      return std::string(owned.get());
    };
    std::optional<std::string> scheme = part(CURLUPART_SCHEME);
    std::optional<std::string> host = part(CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return UrlTarget{std::move(*scheme), std::move(*host)};
  } catch (...) {
    return std::nullopt;  // out of memory
  }
}

}  // namespace ovlen::http
