#include "platform/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/fd_io.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace ovlen {

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peer_(std::move(other.peer_)) {}

LoopbackConnection::~LoopbackConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackConnection::read_some(std::size_t max, std::chrono::milliseconds limit) {
  timeval read_limit{};
  // The limit is split for timeval: 2500 ms gives tv_sec 2 and tv_usec 500000.
  read_limit.tv_sec = static_cast<time_t>(limit.count() / 1000);
  read_limit.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
  std::vector<char> buffer(max);
  ssize_t n;
  do {
    // A timeout, a closed peer and a failed read all leave n <= 0 and give the same empty string;
    // only EINTR is retried.
    n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool LoopbackConnection::write(std::string_view data) { return write_all(fd_, data, FdKind::socket) == 0; }

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  // The listener is non-blocking so that accept4 after a successful poll returns EAGAIN, rather
  // than hanging, when the pending connection vanished in between.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(os_error_text(errno));
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail(os_error_text(errno));
  socklen_t length = sizeof address;
  // getsockname reports the port actually bound, which is the one the system picked when `port`
  // was 0.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail(os_error_text(errno));
  // release hands the descriptor to the listener; every earlier return lets UniqueFd close it.
  return LoopbackListener(fd.release(), ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    // The self-move check above keeps this close from shutting the descriptor that is about to be
    // taken.
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::optional<LoopbackConnection>> LoopbackListener::accept(std::chrono::milliseconds limit) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  pollfd waiting{fd_, POLLIN, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
  if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
  // A poll timeout (0) or an interrupted poll both mean "no connection yet", not a failure.
  if (ready <= 0) return std::optional<LoopbackConnection>();

  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  const int accepted = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
  if (accepted < 0) {
    // A peer that gave up before its connection was taken is no failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      return std::optional<LoopbackConnection>();
    return fail(os_error_text(errno));
  }
  // The connection reads and writes blocking, whatever the listener does.
  const int flags = ::fcntl(accepted, F_GETFL);
  // SO_RCVTIMEO in read_some bounds only blocking reads, so O_NONBLOCK is cleared; if F_GETFL
  // fails the flags are left alone.
  if (flags >= 0) (void)::fcntl(accepted, F_SETFL, flags & ~O_NONBLOCK);
  std::string address;
  // A peer of any other family leaves the address empty, as peer_address promises.
  if (peer.sin_family == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) address = text;
  }
  return std::optional<LoopbackConnection>(LoopbackConnection(accepted, std::move(address)));
}

}  // namespace ovlen
