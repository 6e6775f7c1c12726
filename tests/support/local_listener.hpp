// A TCP listener on 127.0.0.1 with a port the system chooses, for the tests'
// servers. Every accepted connection is served on a thread of its own and
// closed when its handler returns; stopping shuts down the listener and every
// open connection, then waits for every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovlen::test {

class LocalListener {
 public:
  using Serve = std::function<void(int fd)>;

  // Starts accepting at once: declare the listener after every member that
  // `serve` uses, so that it stops before they go.
  explicit LocalListener(Serve serve);
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  std::uint16_t port() const { return port_; }

  // Another descriptor of a connection (an upstream socket, say), shut down
  // on stop like the connection itself; false when stopping, and the caller
  // closes it.
  bool track(int fd);
  // Forgets a tracked descriptor, shuts it down and closes it.
  void close_tracked(int fd);

  // Shuts everything down and waits for every thread; later calls do nothing.
  void stop();

 private:
  void accept_loop();

  Serve serve_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace ovlen::test
