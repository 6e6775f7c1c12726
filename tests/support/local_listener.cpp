/*
 * Binds a loopback TCP socket on a port the system picks, then runs an accept thread that hands
 * each connection to a worker thread of its own. Every connection's descriptor sits in open_fds_
 * under mutex_ until its worker closes it, so stop() can shut all of them down, wake the blocked
 * accept, join the acceptor and then join the workers it takes over.
 */
#include "support/local_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ovlen::test {

LocalListener::LocalListener(Serve serve) : serve_(std::move(serve)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroed, so sin_port is 0 and bind lets the system choose the port, which getsockname reads
  // back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 256) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LocalListener::~LocalListener() { stop(); }

void LocalListener::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shutting down rather than closing wakes workers blocked in reads, while each descriptor
    // stays valid until its worker's close_tracked closes it.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Shutting down the listening socket makes the blocked accept4 fail, and since stopping_ is
  // already set, accept_loop returns.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The acceptor has already been joined, so no worker can be added after this swap.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

bool LocalListener::track(int fd) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  open_fds_.push_back(fd);
  return true;
}

void LocalListener::close_tracked(int fd) {
  std::lock_guard lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void LocalListener::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        std::lock_guard lock(mutex_);
        if (!stopping_) continue;
      }
      return;
    }
    // Checked under the same lock that stop() sets stopping_ with, so a connection accepted during
    // stop is closed here instead of starting a worker that stop would never join.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve_(fd);
      // Runs after serve_ returns, so each worker forgets and closes its own descriptor.
      close_tracked(fd);
    });
  }
}

}  // namespace ovlen::test
