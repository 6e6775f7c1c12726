// A listening socket on this computer's loopback address (127.0.0.1) and the
// connections it takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen {

// One accepted connection; closed when the object dies.
class LoopbackConnection {
 public:
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  // The peer's IPv4 address in dotted form ("127.0.0.1"); empty for any other
  // kind of address.
  const std::string& peer_address() const { return peer_; }
  // Reads what arrives first, at most `max` bytes, waiting up to `limit`;
  // empty when nothing came in time, the peer closed or the read failed.
  std::string read_some(std::size_t max, std::chrono::milliseconds limit);
  // Writes all of `data`; false when the peer has gone.
  bool write(std::string_view data);

 private:
  friend class LoopbackListener;
  LoopbackConnection(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

  int fd_ = -1;
  std::string peer_;
};

// Closed when the object dies.
class LoopbackListener {
 public:
  // Binds 127.0.0.1 at `port` (0: one the system chooses) and listens. Fails
  // with the system's error text.
  static Result<LoopbackListener> bind(std::uint16_t port = 0);

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { close(); }

  std::uint16_t port() const { return port_; }
  // Takes the next connection, waiting up to `limit`; none when none came in
  // time (or a peer gave up before it was taken).
  Result<std::optional<LoopbackConnection>> accept(std::chrono::milliseconds limit);
  void close();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace ovlen
