// The one HTTP client of the program (libcurl): catalog and feed reads,
// installer downloads, account requests and the self-update all go through
// `perform`. One transfer per call; nothing is shared between calls.
//
// The caller sees the final response head before any of its body (and may
// stop there), the body goes to a sink (memory with a cap, or a file
// descriptor), progress is reported as bytes arrive, and a transfer can be
// cancelled from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovlen::http {

// "Ovlen-Hub/<version>", the version being the build's.
std::string_view user_agent();

using Header = std::pair<std::string, std::string>;  // name, value

enum class Method { get, post };

// A proxy named by the caller. Without one, libcurl's own choice applies: the
// proxy environment variables (http_proxy, https_proxy, all_proxy, no_proxy).
struct Proxy {
  std::string url;      // "" : no proxy at all
  bool tunnel = false;  // CONNECT through it for "http" addresses too ("https" always tunnels)
};

struct Request {
  Method method = Method::get;
  std::string url;
  std::vector<Header> headers;  // sent as given, in order
  std::string body;             // the body of a POST
  bool send_user_agent = true;  // false: no User-Agent header at all
  bool suppress_expect = true;  // no "Expect: 100-continue" on a POST
  bool http_1_1 = false;        // true: HTTP/1.1 only

  std::chrono::milliseconds deadline{0};       // the whole exchange; 0: none
  std::chrono::milliseconds connect_limit{0};  // connecting only; 0: libcurl's default
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time`
  // fails as cut short (or no reply when no head came). 0: no such limit.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};

  long max_redirects = 10;                        // 0: redirects are not followed
  std::string protocols = "http,https";           // schemes the first address may use
  std::string redirect_protocols = "http,https";  // schemes a redirect may lead to
  std::size_t receive_buffer = 0;                 // bytes; 0: libcurl's default
  std::optional<Proxy> proxy;                     // none: libcurl's default (the environment)
};

// The head of the final response: after redirects, never an informational
// (1xx) head nor a proxy's answer to CONNECT.
struct Head {
  long status = 0;
  std::vector<Header> headers;  // names as the server wrote them, in order
  std::optional<std::uint64_t> content_length;

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Where the body goes. `write` is called with each piece in order; false
// stops the transfer (the outcome is `sink_failed`).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view piece) = 0;
};

// Keeps the body in memory, at most `cap` bytes; a longer body fails.
class MemorySink final : public Sink {
 public:
  explicit MemorySink(std::size_t cap = 64u << 20) : cap_(cap) {}
  bool write(std::string_view piece) override;
  std::string& data() { return data_; }
  bool over_cap() const { return over_cap_; }

 private:
  std::size_t cap_;
  std::string data_;
  bool over_cap_ = false;
};

// Writes the body to an open file descriptor (not owned). A failed write
// (a full disk, a file size limit) keeps its errno.
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::string_view piece) override;
  int error() const { return error_; }  // errno of the failed write, 0 if none

 private:
  int fd_;
  int error_ = 0;
};

// Set from any thread to stop a transfer soon (within libcurl's progress
// interval); the outcome is then `cancelled`.
class CancelFlag {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

struct Callbacks {
  // Called once with the final head, before any body. False stops the
  // transfer there (the outcome is `stopped_at_head`; the body is never read).
  std::function<bool(const Head&)> on_head;
  // Bytes of the body received so far, and the total when known (the final
  // head's Content-Length). Called after each piece of the body has gone to
  // the sink, so the last call reports the whole body; an empty body gives no
  // call. False cancels.
  std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  const CancelFlag* cancel = nullptr;
};

enum class Outcome {
  complete,         // a final head and the whole body
  no_reply,         // no usable response came: name lookup, connection, TLS,
                    // a refused proxy tunnel, a time-out before the head, a
                    // scheme that is not allowed, too many redirects
  cut_short,        // a head came but the body did not arrive in full
  stopped_at_head,  // `on_head` said false
  sink_failed,      // the sink refused a piece
  cancelled,        // the cancel flag or `on_progress` stopped it
};

std::string_view outcome_name(Outcome outcome);  // for logs and test messages

struct Exchange {
  Outcome outcome = Outcome::no_reply;
  std::optional<Head> head;     // the final head, when one came
  std::uint64_t body_bytes = 0;  // handed to the sink
  bool ok() const { return outcome == Outcome::complete; }
};

// Runs one request. Never throws.
Exchange perform(const Request& request, Sink& sink, const Callbacks& callbacks = {});

// Where an address leads, as `perform` reads it: its scheme (lower case) and
// host (an IPv6 address in brackets). None for an address libcurl refuses,
// one without a scheme, one with a NUL, or when libcurl cannot be loaded.
struct UrlTarget {
  std::string scheme;
  std::string host;
};
std::optional<UrlTarget> url_target(std::string_view url);

}  // namespace ovlen::http
