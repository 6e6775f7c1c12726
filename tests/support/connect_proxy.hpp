// A small HTTP proxy on 127.0.0.1 that serves CONNECT only: it either opens
// a tunnel to the named host and port of 127.0.0.1 and relays bytes both
// ways, or refuses with a status of its choice. Every connection is served
// on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  void accept_loop();
  void serve(int fd);

  int refuse_with_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace ovlen::test
