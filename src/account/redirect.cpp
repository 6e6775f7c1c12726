#include "account/redirect.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "platform/utf8.hpp"

namespace ovlen::account {

const std::string_view kSignedInPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ovlen Hub</title></head>"
    "<body style=\"font-family:-apple-system,Segoe UI,sans-serif;background:#111;color:#eee;display:flex;"
    "align-items:center;justify-content:center;height:100vh;margin:0\"><div style=\"text-align:center\">"
    "<h2>\u2713 Ovlen Hub</h2><p>\u0110\u0103ng nh\u1eadp xong, b\u1ea1n c\u00f3 th\u1ec3 \u0111\u00f3ng tab n\u00e0y "
    "v\u00e0 quay l\u1ea1i app.</p><p style=\"color:#888\">Signed in. You can close this tab and return to the "
    "app.</p></div></body></html>";

std::string signed_in_reply() {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  reply += std::to_string(kSignedInPage.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += kSignedInPage;
  return reply;
}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Listener> bind_loopback_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ErrorCode::google_failed);
  Listener listener(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(ErrorCode::google_failed);
  if (::listen(fd, SOMAXCONN) != 0) return fail(ErrorCode::google_failed);
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail(ErrorCode::google_failed);
  return Listener(listener.release(), ntohs(address.sin_port));
}

namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::optional<std::string> decode_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char ch = raw[i];
    if (ch == '%' && i + 2 < raw.size()) {
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (ch == '+') {
      out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a browser that closed early must not end the program.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string request_target(std::string_view request_bytes) {
  const std::string text = utf8_lossy(request_bytes);
  std::size_t i = 0;
  int piece = 0;
  bool in_piece = false;
  std::size_t start = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::size_t space = white_space_at(text, i);
    const bool white = space > 0;
    i += white ? space : 1;  // a piece starts and ends only at a whole character
    if (!white && !in_piece) {
      in_piece = true;
      start = at;
      ++piece;
    } else if (white && in_piece) {
      in_piece = false;
      if (piece == 2) return text.substr(start, at - start);
    }
  }
  if (in_piece && piece == 2) return text.substr(start);
  return {};
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      if (std::optional<std::string> value = decode_value(pair.substr(eq + 1))) return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

RedirectVerdict judge_redirect(std::string_view request_bytes, std::string_view expected_state) {
  const std::string target = request_target(request_bytes);
  const std::size_t question = target.find('?');
  if (question == std::string::npos || question + 1 == target.size()) return {};
  const std::string_view query = std::string_view(target).substr(question + 1);
  RedirectVerdict verdict;
  verdict.ends_wait = true;
  if (query_param(query, "error")) {
    verdict.result = fail(ErrorCode::cancelled);
  } else if (std::optional<std::string> state = query_param(query, "state"); !state || *state != expected_state) {
    verdict.result = fail(ErrorCode::google_failed);
  } else if (std::optional<std::string> code = query_param(query, "code")) {
    verdict.result = std::move(*code);
  }
  return verdict;
}

Result<std::string> wait_for_redirect(Listener listener, std::string expected_state, const std::atomic<bool>& cancel,
                                      WaitLimits limits) {
  const int fd = listener.fd();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(ErrorCode::google_failed);
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  const std::string page_reply = signed_in_reply();

  while (true) {
    if (cancel.load()) return fail(ErrorCode::cancelled);
    if (std::chrono::steady_clock::now() > deadline) return fail(ErrorCode::timeout);

    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        std::this_thread::sleep_for(limits.poll);
        continue;
      }
      // A peer that gave up before its connection was taken is no failure of ours.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return fail(ErrorCode::google_failed);
    }
    Connection connection(accepted);
    // Only this computer's loopback address may hand the code over.
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;

    const int connection_flags = ::fcntl(accepted, F_GETFL);
    if (connection_flags >= 0) (void)::fcntl(accepted, F_SETFL, connection_flags & ~O_NONBLOCK);
    timeval read_limit{};
    read_limit.tv_sec = static_cast<time_t>(limits.read_limit.count() / 1000);
    read_limit.tv_usec = static_cast<suseconds_t>((limits.read_limit.count() % 1000) * 1000);
    (void)::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);

    std::array<char, 8192> buffer{};
    ssize_t n;
    do {
      n = ::recv(accepted, buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    const std::string_view request(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);

    RedirectVerdict verdict = judge_redirect(request, expected_state);
    if (!verdict.ends_wait) {
      send_all(accepted, kNotFoundReply);
      continue;
    }
    send_all(accepted, page_reply);
    return std::move(verdict.result);
  }
}

}  // namespace ovlen::account
