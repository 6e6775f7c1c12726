/*
 * Keeps one running instance per user. The first process takes an exclusive flock on the lock file
 * and serves a Unix socket on a GLib main context. A later start finds the lock taken, connects,
 * sends a framed hand-over of its working folder and arguments, and waits for a one-byte answer.
 * acquire must run before serve, which binds the path stored in names_. Each accepted connection
 * is a heap Connection with a read source and a time-out source; whichever ends it goes through
 * close_connection, which removes both sources and frees it.
 */
#include "shell/gtk/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace ovlen::shell {
namespace {

// Writes the value as four bytes, least significant first: 1543 (0x0607) becomes 07 06 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Inverse of put_u32; the caller must supply at least four readable bytes.
std::uint32_t get_u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Splits at every separator and keeps empty fields, so the result always has at least one element:
// "a||b" gives "a", "", "b", and an empty text gives one empty field.
std::vector<std::string> split_all(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Zeroing first keeps sun_path NUL-terminated. An empty path is rejected, and so is one that would
// fill sun_path with no room left for the terminator.
bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

using Clock = std::chrono::steady_clock;

// Clamped at zero so poll always gets a non-negative time-out and returns at once after the
// deadline has passed.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Joins the working folder and every argument with NUL bytes after making each valid UTF-8: folder
// "/home" with args {"app","x"} gives "/home\0app\0x".
std::string encode_handover(std::string_view working_dir, const std::vector<std::string>& args) {
  std::string payload = utf8_lossy(working_dir);
  for (const std::string& arg : args) {
    payload.push_back('\0');
    payload += utf8_lossy(arg);
  }
  return payload;
}

std::optional<Handover> decode_handover(std::uint32_t kind, std::string_view payload) {
  std::vector<std::string> fields;
  if (kind == kHandoverKind) {
    // Kind 1543: the whole payload is split at NUL bytes.
    fields = split_all(utf8_lossy(payload), '\0');
  } else if (kind == kHandoverKindBars) {
    // Kind 1542: only the text before the first NUL counts, and its fields are separated by '|'.
    std::size_t end = payload.find('\0');
    if (end != std::string_view::npos) payload = payload.substr(0, end);
    fields = split_all(utf8_lossy(payload), '|');
  } else {
    return std::nullopt;
  }
  Handover handover;
  // split_all always yields at least one field, so front() exists; an empty payload gives an empty
  // working folder and no arguments.
  handover.working_dir = std::move(fields.front());
  handover.args.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return handover;
}

// An 8-byte header, kind then payload length (both little-endian), followed by the payload: a
// 5-byte payload makes a 13-byte frame.
std::string encode_frame(std::uint32_t kind, std::string_view payload) {
  std::string frame;
  frame.reserve(8 + payload.size());
  put_u32(frame, kind);
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

Result<std::string> instance_dir(const Env& env, std::string_view identifier) {
  // An absolute $XDG_RUNTIME_DIR is used as it is; an empty or relative value falls through to the
  // /tmp folder.
  if (auto runtime = env.get("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    return *runtime;
  }
  const uid_t uid = getuid();
  std::string dir = "/tmp/" + std::string(identifier) + "-" + std::to_string(uid);
  // An existing folder is accepted here and checked below; mode 0700 applies only when it is
  // created now.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat info {};
  // lstat does not follow a symlink, so a link planted at this path fails the directory check. The
  // folder must belong to this uid and have no group or other permission bits.
  if (lstat(dir.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
    return fail(dir + " is not a private folder of this user");
  }
  return dir;
}

InstanceNames instance_names(std::string_view dir, std::string_view identifier) {
  std::string base(dir);
  // A missing trailing slash is added: dir "/run/user/1000" with id "app" gives
  // "/run/user/1000/app-sim.lock" and "/run/user/1000/app-siw.sock". An empty dir gives relative
  // names.
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(identifier);
  return {base + "-sim.lock", base + "-siw.sock"};
}

bool send_handover(const std::string& socket_path, std::uint32_t kind, std::string_view payload, int attempts,
                   std::chrono::milliseconds pause, std::chrono::milliseconds limit) {
  sockaddr_un address;
  if (!fill_address(socket_path, address)) return false;

  int fd = -1;
  // Retries because the lock holder may not have bound its socket yet. A fresh socket is made for
  // each attempt; with the defaults that means up to 40 tries and about 1 s of pauses.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    close(fd);
    fd = -1;
    std::this_thread::sleep_for(pause);
  }
  if (fd < 0) return false;

  // One deadline covers both sending the frame and waiting for the answer, counted from the moment
  // of connection.
  const auto deadline = Clock::now() + limit;
  // Non-blocking so that neither send nor recv can stall past the deadline; poll does the waiting
  // instead.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string frame = encode_frame(kind, payload);
  std::size_t sent = 0;
  bool answered = false;
  while (sent < frame.size()) {
    ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A zero return, EAGAIN or EINTR falls through to wait for writability; any other error gives
    // up.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd waiting{fd, POLLOUT, 0};
    if (poll(&waiting, 1, remaining_ms(deadline)) <= 0) break;
  }
  if (sent == frame.size()) {
    // Any single byte counts as the answer; its value is not checked.
    while (true) {
      char answer = 0;
      ssize_t n = recv(fd, &answer, 1, 0);
      if (n == 1) {
        answered = true;
        break;
      }
      // n == 0 means the peer closed without answering.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, remaining_ms(deadline)) <= 0) break;
    }
  }
  close(fd);
  // False when the socket was never reached, the frame was not fully sent, or no byte came back
  // before the deadline.
  return answered;
}

// One accepted connection: the bytes read so far and its read time-out.
struct InstanceGuard::Connection {
  // Back pointer through which the static callbacks reach the guard's callback, context and
  // connection list.
  InstanceGuard* guard = nullptr;
  int fd = -1;
  // Everything received so far, since a frame may arrive over several reads.
  std::string bytes;
  // Both sources belong to this connection alone and are destroyed together in close_connection.
  GSource* read_source = nullptr;
  GSource* timeout_source = nullptr;
};

InstanceGuard::~InstanceGuard() { release(); }

InstanceGuard::Role InstanceGuard::acquire(const InstanceNames& names) {
  names_ = names;
  // The descriptor is kept open for as long as the lock is held; O_NOFOLLOW refuses a symlink at
  // the lock path.
  lock_fd_ = open(names.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return Role::running;
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return Role::running;
  const int error = errno;
  close(lock_fd_);
  lock_fd_ = -1;
  // Only EWOULDBLOCK, meaning another process holds the lock, makes this the second start; every
  // other failure lets this process run, unlocked.
  return error == EWOULDBLOCK ? Role::second : Role::running;
}

Status InstanceGuard::serve(GMainContext* context, Callback callback, std::chrono::milliseconds read_limit) {
  sockaddr_un address;
  if (!fill_address(names_.socket_path, address)) return fail("socket path too long: " + names_.socket_path);
  callback_ = std::move(callback);
  read_limit_ = read_limit;
  context_ = context;

  // A socket left by an instance that ended without removing it; only the
  // holder of the lock gets here, so nobody else serves it.
  unlink(names_.socket_path.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail(os_error_text(errno));
  // umask 0177 makes bind create the socket file with mode 0600, so only this user can connect.
  // errno is captured straight after bind, before umask runs again.
  const mode_t previous = umask(0177);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  umask(previous);
  if (bound != 0 || listen(listen_fd_, 8) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    close(listen_fd_);
    listen_fd_ = -1;
    return fail(os_error_text(error));
  }
  // The listening socket is non-blocking, so on_accept can drain every pending connection in a
  // loop until accept4 fails.
  listen_source_ = g_unix_fd_source_new(listen_fd_, G_IO_IN);
  g_source_set_callback(listen_source_, G_SOURCE_FUNC(on_accept), this, nullptr);
  g_source_attach(listen_source_, context_);
  return {};
}

gboolean InstanceGuard::on_accept(gint fd, GIOCondition, gpointer data) {
  auto* guard = static_cast<InstanceGuard*>(data);
  while (true) {
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid; a peer of any user other than served_user_
    // is closed at once.
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != guard->served_user_) {
      close(client);
      continue;
    }
    auto* connection = new Connection;
    connection->guard = guard;
    connection->fd = client;
    connection->read_source = g_unix_fd_source_new(client, G_IO_IN);
    g_source_set_callback(connection->read_source, G_SOURCE_FUNC(on_readable), connection, nullptr);
    g_source_attach(connection->read_source, guard->context_);
    // Fires once after read_limit_ and closes the connection, however much has arrived by then.
    connection->timeout_source = g_timeout_source_new(static_cast<guint>(guard->read_limit_.count()));
    g_source_set_callback(connection->timeout_source, on_read_timeout, connection, nullptr);
    g_source_attach(connection->timeout_source, guard->context_);
    guard->connections_.push_back(connection);
  }
  return G_SOURCE_CONTINUE;
}

// Reads until EAGAIN. Once the 8-byte header is in, the length is checked against the 1 MiB limit
// before the rest is awaited. Bytes after a complete frame are ignored.
gboolean InstanceGuard::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  InstanceGuard* guard = connection->guard;
  char buffer[16384];
  while (true) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      connection->bytes.append(buffer, static_cast<std::size_t>(n));
      if (connection->bytes.size() >= 8) {
        auto* head = reinterpret_cast<const unsigned char*>(connection->bytes.data());
        const std::uint32_t length = get_u32(head + 4);
        // Leaves the loop to close the connection without sending an answer.
        if (length > kHandoverPayloadLimit) break;  // too large: drop
        if (connection->bytes.size() >= 8 + static_cast<std::size_t>(length)) {
          const std::uint32_t kind = get_u32(head);
          std::optional<Handover> handover =
              decode_handover(kind, std::string_view(connection->bytes).substr(8, length));
          // The callback runs before the answer, so the second start ends
          // only once the running instance has acted on the hand-over.
          if (handover && guard->callback_) guard->callback_(std::move(*handover));
          // Sent for every kind, including those decode_handover rejects. Its result is not
          // checked because the connection is closed next.
          const char answer = 1;
          send(fd, &answer, 1, MSG_NOSIGNAL);
          guard->close_connection(connection);
          // close_connection has already destroyed this source and freed the Connection, so
          // nothing may touch it after this point.
          return G_SOURCE_REMOVE;
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
    break;  // closed before a whole frame, or an error
  }
  guard->close_connection(connection);
  return G_SOURCE_REMOVE;
}

// Reached only when no whole frame arrived within the limit; closing also destroys the read
// source.
gboolean InstanceGuard::on_read_timeout(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->guard->close_connection(connection);
  return G_SOURCE_REMOVE;
}

void InstanceGuard::close_connection(Connection* connection) {
  // Taking the connection out of the list first keeps release's loop from meeting it again.
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
  g_source_destroy(connection->read_source);
  g_source_unref(connection->read_source);
  g_source_destroy(connection->timeout_source);
  g_source_unref(connection->timeout_source);
  close(connection->fd);
  delete connection;
}

void InstanceGuard::release() {
  while (!connections_.empty()) close_connection(connections_.back());
  if (listen_source_) {
    g_source_destroy(listen_source_);
    g_source_unref(listen_source_);
    listen_source_ = nullptr;
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    // The socket file is removed only when this guard had bound and listened on it.
    unlink(names_.socket_path.c_str());
  }
  if (lock_fd_ >= 0) {
    // Closing the descriptor drops the flock, so a later start can become the running instance.
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace ovlen::shell
