// One running instance per user session.
//
// The running instance holds an exclusive lock on "<dir>/<id>-sim.lock" and
// serves a Unix-domain socket "<dir>/<id>-siw.sock" on the main loop, where
// <dir> is $XDG_RUNTIME_DIR, else /tmp/<id>-<uid> (created 0700 and checked to
// be ours). A second start finds the lock taken, hands its working folder and
// arguments to the running instance over the socket and ends with exit code 0.
//
// A hand-over frame is the kind (u32, little-endian), the payload length (u32,
// little-endian) and the payload; the answer is one byte. Kind 1543: the
// working folder, then "\0" + argument for each argument (the program path
// first). Kind 1542: the same fields separated by "|", ending at the first
// zero byte. Other kinds are answered and ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ovlen::shell {

inline constexpr std::uint32_t kHandoverKind = 1543;
inline constexpr std::uint32_t kHandoverKindBars = 1542;
inline constexpr int kHandoverSearchAttempts = 40;
inline constexpr std::chrono::milliseconds kHandoverSearchPause{25};
inline constexpr std::chrono::milliseconds kHandoverSendLimit{10000};
inline constexpr std::uint32_t kHandoverPayloadLimit = 1u << 20;
inline constexpr std::chrono::milliseconds kHandoverReadLimit{5000};

struct Handover {
  std::string working_dir;
  std::vector<std::string> args;
  bool operator==(const Handover&) const = default;
};

// The payload of kind 1543 for this working folder and argument list.
std::string encode_handover(std::string_view working_dir, const std::vector<std::string>& args);

// The fields of a kind-1543 or kind-1542 payload (invalid UTF-8 replaced by
// U+FFFD, every field kept); none for other kinds.
std::optional<Handover> decode_handover(std::uint32_t kind, std::string_view payload);

// kind + length + payload.
std::string encode_frame(std::uint32_t kind, std::string_view payload);

// The folder of the lock and the socket (created when needed).
Result<std::string> instance_dir(const Env& env, std::string_view identifier);

struct InstanceNames {
  std::string lock_path;
  std::string socket_path;
};
InstanceNames instance_names(std::string_view dir, std::string_view identifier);

// Looks for the running instance's socket (40 tries, 25 ms apart), sends the
// frame and waits for the answer, all within the send limit. True when the
// running instance answered.
bool send_handover(const std::string& socket_path, std::uint32_t kind, std::string_view payload,
                   int attempts = kHandoverSearchAttempts,
                   std::chrono::milliseconds pause = kHandoverSearchPause,
                   std::chrono::milliseconds limit = kHandoverSendLimit);

// The lock and the socket of the running instance, served on a GLib main
// context. Frames from peers of another user are refused, payloads above the
// limit and reads that take longer than the read limit drop the connection.
class InstanceGuard {
 public:
  using Callback = std::function<void(Handover)>;

  enum class Role { running, second };

  // Serves peers of `served_user` only: the process's own user, or in tests
  // another one, so that refusing a foreign peer needs no second account.
  explicit InstanceGuard(uid_t served_user = ::getuid()) : served_user_(served_user) {}
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the lock. Role::second when another process holds it. Any failure
  // to lock makes this process the running instance (without a lock).
  Role acquire(const InstanceNames& names);

  // Serves the socket on `context` (nullptr: the default main context);
  // `callback` runs on that context for every kind-1543/1542 frame.
  Status serve(GMainContext* context, Callback callback,
               std::chrono::milliseconds read_limit = kHandoverReadLimit);

  // Stops serving, removes the socket and releases the lock.
  void release();

 private:
  struct Connection;
  static gboolean on_accept(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_read_timeout(gpointer connection);
  void close_connection(Connection* connection);

  uid_t served_user_;
  InstanceNames names_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  GSource* listen_source_ = nullptr;
  GMainContext* context_ = nullptr;
  Callback callback_;
  std::chrono::milliseconds read_limit_{kHandoverReadLimit};
  std::vector<Connection*> connections_;
};

}  // namespace ovlen::shell
