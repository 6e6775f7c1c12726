// A small HTTP proxy on 127.0.0.1 that serves CONNECT only: it either opens
// a tunnel to the named host and port of 127.0.0.1 and relays bytes both
// ways, or refuses with a status of its choice. Every connection is served
// on its own thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/local_listener.hpp"

namespace ovlen::test {

class ConnectProxy {
 public:
  // `refuse_with` 0 opens tunnels; any other status refuses every CONNECT.
  explicit ConnectProxy(int refuse_with = 0);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  // The request lines received, such as "CONNECT 127.0.0.1:8080 HTTP/1.1".
  std::vector<std::string> requests() const;

 private:
  void serve(int fd);

  int refuse_with_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  LocalListener listener_{[this](int fd) { serve(fd); }};  // last: it stops first
};

}  // namespace ovlen::test
