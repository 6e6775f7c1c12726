/*
 * Runs the CONNECT-only proxy. Each accepted connection reaches serve, which reads the request
 * head and logs its first line. It then refuses, rejects or tunnels. A tunnel opens a second
 * loopback connection to the requested port, confirms with 200, and relays bytes until either side
 * closes or stays silent. The upstream socket is given to the listener to track and closed through
 * it once serving ends.
 */
#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ovlen::test {
namespace {

// send may write less than asked, so this loops until nothing is left; it returns false on an
// error or a closed peer.
bool send_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The request head up to its blank line; empty on failure.
std::string read_head(int fd) {
  std::string data;
  char c;
  // Reads one byte at a time, so nothing past the blank line is consumed and bytes a client sends
  // right after the head stay queued for the relay. Reading stops at 8192 bytes, and it gives up
  // after 10 seconds without data.
  while (data.size() < 8192 && data.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return {};
    data.push_back(c);
  }
  return data;
}

int connect_local(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  char buffer[16384];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Thirty seconds without traffic on either side, or a poll error, ends the tunnel.
    if (::poll(p, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !send_whole(p[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy(int refuse_with) : refuse_with_(refuse_with) {}

ConnectProxy::~ConnectProxy() = default;

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConnectProxy::serve(int fd) {
  const std::string head = read_head(fd);
  const std::string line = head.substr(0, head.find("\r\n"));
  if (!line.empty()) {
    std::lock_guard lock(mutex_);
    requests_.push_back(line);
  }
  // "CONNECT 127.0.0.1:<port> HTTP/1.1": only tunnels to this machine.
  const std::string prefix = "CONNECT 127.0.0.1:";
  int upstream = -1;
  if (refuse_with_ != 0) {
    send_whole(fd, "HTTP/1.1 " + std::to_string(refuse_with_) + " Refused\r\nContent-Length: 0\r\n\r\n");
  } else if (line.starts_with(prefix)) {
    const int port = std::atoi(line.c_str() + prefix.size());
    upstream = port > 0 && port < 65536 ? connect_local(static_cast<std::uint16_t>(port)) : -1;
    if (upstream < 0) {
      send_whole(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else if (send_whole(fd, "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n")) {
      // The relay runs only when the listener accepts tracking of the upstream socket.
      if (listener_.track(upstream)) relay(fd, upstream);
    }
  } else {
    send_whole(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
  }
  // Every upstream connection that was opened is closed here, whether or not it was relayed.
  if (upstream >= 0) listener_.close_tracked(upstream);
}

}  // namespace ovlen::test
