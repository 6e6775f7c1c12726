// A scripted HTTP/1.1 server on 127.0.0.1 with a port the system chooses.
//
// It records every request and answers from a table of routes (matched on the
// path without its query) or from a handler. A reply can have any status, be
// delayed before its head or its body, be sent chunked, announce a length and
// close early, be preceded by informational heads, or drop the connection
// without answering. Every connection is
// served on its own thread and closed after one exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/local_listener.hpp"

namespace ovlen::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string path() const;   // the target without its query
  std::string query() const;  // what follows "?", or empty
  // The first header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds head_delay{0};  // wait before anything is sent
  std::chrono::milliseconds body_delay{0};  // wait between the head and the body
  bool chunked = false;                     // send the body in chunked encoding
  std::size_t chunk_size = 7;
  // Announce this Content-Length instead of the body's; a value larger than
  // the body makes the server close the connection early.
  std::optional<std::size_t> announced_length;
  bool drop = false;  // close the connection without answering
  // Informational statuses (100-199) whose heads are sent before the reply's own.
  std::vector<int> interim;

  static Reply text(std::string body, int status = 200, std::string content_type = "application/json");
  static Reply redirect(std::string location, int status = 302);
};

class HttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>" followed by `path` (which should start with "/").
  std::string url(std::string_view path = "/") const;

  // Answer requests for `path` (without query) with `reply`.
  void route(std::string path, Reply reply);
  // Answer every request that no route takes; the default answers 404.
  void set_fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void serve(int fd);
  Reply reply_for(const RecordedRequest& request) const;
  // Sleeps unless the server stops first; false when stopping.
  bool pause(std::chrono::milliseconds delay) const;

  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Reply> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
  LocalListener listener_{[this](int fd) { serve(fd); }};  // last: it stops first
};

}  // namespace ovlen::test
