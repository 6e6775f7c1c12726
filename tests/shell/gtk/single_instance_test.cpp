/*
 * Tests the single-instance mechanism. It covers decoding and encoding of hand-over payloads and
 * frames, the choice of the instance folder and names, and an InstanceGuard that, once acquired as
 * the running instance, serves a Unix socket on a GLib main context. ServedGuard iterates that
 * context on its own thread while the test code acts as a second start, connecting through
 * send_handover or raw sockets. Received hand-overs are collected under a mutex. The tests read
 * them right after send_handover returns, so they rely on delivery having happened by then. The
 * last tests check payload limits, stalled peers, peers of another user, and that release frees
 * the socket and the lock.
 */
#include "shell/gtk/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "support/temp_dir.hpp"

namespace ovlen::shell {
namespace {

using namespace std::chrono_literals;

// Puts the separator only between parts, so {"a", "b"} with '\0' gives "a\0b" and an empty list
// gives "". A zero separator survives because it is appended as a char, not read from a C string.
std::string bytes(std::initializer_list<std::string_view> parts, char separator) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out.push_back(separator);
    out.append(part);
    first = false;
  }
  return out;
}

// One decode_handover case: the name becomes the test suffix, and expected is nullopt when the
// kind must be refused.
struct DecodeCase {
  const char* name;
  std::uint32_t kind;
  std::string payload;
  std::optional<Handover> expected;
};

class HandoverDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HandoverDecoding, Fields) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode_handover(c.kind, c.payload), c.expected);
}

// The UTF-8 bytes of U+FFFD, the replacement character, which decoding and encoding put in place
// of each invalid byte sequence.
const std::string kReplacement = "\xEF\xBF\xBD";

// Kind 1543 splits on zero bytes and keeps empty fields; the first field is the working folder and
// the rest are arguments. Kind 1542 splits on '|' and stops at the first zero byte, so "/w|a\0|b"
// gives {"/w", {"a"}}. Other kinds give nullopt. In the invalid UTF-8 case, the lone 0xff and the
// cut-off 0xc3 each become one replacement character. The (pointer, 3) constructors keep the
// embedded zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandoverDecoding,
    ::testing::Values(
        DecodeCase{"zero_separated", 1543, bytes({"/home/u", "/opt/hub", "--x", "a b"}, '\0'),
                   Handover{"/home/u", {"/opt/hub", "--x", "a b"}}},
        DecodeCase{"empty_fields_kept", 1543, bytes({"", "/opt/hub", "", ""}, '\0'),
                   Handover{"", {"/opt/hub", "", ""}}},
        DecodeCase{"empty_payload", 1543, "", Handover{"", {}}},
        DecodeCase{"bars_empty_payload", 1542, "", Handover{"", {}}},
        DecodeCase{"folder_only", 1543, "/w", Handover{"/w", {}}},
        DecodeCase{"invalid_utf8_replaced", 1543, std::string("/w\xff", 3) + std::string("\0a\xc3", 3),
                   Handover{"/w" + kReplacement, {"a" + kReplacement}}},
        DecodeCase{"bars", 1542, "/w|/opt/hub|x", Handover{"/w", {"/opt/hub", "x"}}},
        DecodeCase{"bars_end_at_first_zero", 1542, std::string("/w|a\0|b", 7), Handover{"/w", {"a"}}},
        DecodeCase{"bars_keep_zero_separator_text", 1543, "/w|a", Handover{"/w|a", {}}},
        DecodeCase{"other_kind", 1544, "/w", std::nullopt},
        DecodeCase{"kind_zero", 0, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// encode_handover writes the working folder first and then each argument in order; here the first
// argument is the program path.
TEST(HandoverEncoding, RoundTripsWithProgramPathFirst) {
  std::vector<std::string> args = {"/opt/ovlen-hub", "ovlen://x", "", "file name"};
  std::string payload = encode_handover("/home/user", args);
  EXPECT_EQ(payload, bytes({"/home/user", "/opt/ovlen-hub", "ovlen://x", "", "file name"}, '\0'));
  EXPECT_EQ(decode_handover(kHandoverKind, payload), (Handover{"/home/user", args}));
  // Text that is not UTF-8 is sent with replacement characters.
  EXPECT_EQ(encode_handover("/h\xfe", {}), "/h" + kReplacement);

  // A frame is a 4-byte kind and a 4-byte payload length, both little-endian, followed by the
  // payload. Kind 1543 is 0x0607, giving 07 06 00 00; length 2 gives 02 00 00 00; "ab" brings the
  // total to 10 bytes.
  std::string frame = encode_frame(1543, "ab");
  EXPECT_EQ(frame, std::string("\x07\x06\x00\x00\x02\x00\x00\x00" "ab", 10));
}

// An absolute XDG_RUNTIME_DIR is used as is. Otherwise instance_dir creates /tmp/<id>-<uid> with
// mode 0700 and refuses it once others get permissions on it.
TEST(InstanceDir, RuntimeFolderOrPrivateTmpFolder) {
  EXPECT_EQ(*instance_dir(MapEnv{{"XDG_RUNTIME_DIR", "/run/user/7"}}, "id.x"), "/run/user/7");
  // Unset, empty or relative: a private folder under /tmp.
  std::string id = "ovlen-test-" + std::to_string(getpid());
  // The id carries the pid, so concurrent runs get different folders; rmdir removes an empty
  // leftover from an earlier run.
  std::string expected = "/tmp/" + id + "-" + std::to_string(getuid());
  rmdir(expected.c_str());
  // All three environments must land on the same folder; the second and third calls find it
  // existing and still accept it while its mode is 0700.
  for (const MapEnv& env : {MapEnv{}, MapEnv{{"XDG_RUNTIME_DIR", ""}}, MapEnv{{"XDG_RUNTIME_DIR", "rel"}}}) {
    auto dir = instance_dir(env, id);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, expected);
    struct stat info {};
    ASSERT_EQ(stat(dir->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // A folder that others can enter is not used.
  chmod(expected.c_str(), 0755);
  EXPECT_FALSE(instance_dir(MapEnv{}, id));
  rmdir(expected.c_str());

  // Both paths sit in the given folder and append different suffixes to the id.
  InstanceNames names = instance_names("/run/user/7", "ruz.ozizuveraror.azo");
  EXPECT_EQ(names.lock_path, "/run/user/7/ruz.ozizuveraror.azo-sim.lock");
  EXPECT_EQ(names.socket_path, "/run/user/7/ruz.ozizuveraror.azo-siw.sock");
}

// Runs a guard's context on a thread of its own while the test acts as the
// second start.
class ServedGuard {
 public:
  // acquire must report running before serve can register the socket on context_. served_user lets
  // a test make the guard treat a different uid as its own user.
  explicit ServedGuard(const InstanceNames& names, std::chrono::milliseconds read_limit = kHandoverReadLimit,
                       uid_t served_user = getuid())
      : guard_(served_user) {
    context_ = g_main_context_new();
    EXPECT_EQ(guard_.acquire(names), InstanceGuard::Role::running);
    Status served = guard_.serve(
        context_,
        [this](Handover handover) {
          std::lock_guard lock(lock_);
          received_.push_back(std::move(handover));
          cv_.notify_all();
        },
        read_limit);
    EXPECT_TRUE(served) << served.error();
    // The loop thread starts after serve, so the socket's sources already exist at the first
    // iteration.
    thread_ = std::thread([this] {
      while (!stop_) g_main_context_iteration(context_, TRUE);
    });
  }
  // stop_ is set before the wakeup, so the blocked iteration returns and the loop sees it. The
  // thread is joined before guard_.release(), so the context is no longer dispatching when the
  // guard's sources go away. The context is unreferenced last.
  ~ServedGuard() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    guard_.release();
    g_main_context_unref(context_);
  }

  // Returns a copy taken under the lock, so the caller can inspect it without racing the callback.
  std::vector<Handover> received() {
    std::lock_guard lock(lock_);
    return received_;
  }

  // Stops serving on the guard's own thread (the context is not thread-safe
  // for source removal while it dispatches).
  void release() {
    // g_main_context_invoke runs the callback on the thread that iterates context_. The heap pair
    // is deleted by the callback itself. Waiting on done keeps the stack promise alive until
    // set_value and makes release() return only after the guard has stopped serving.
    std::promise<void> done;
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<InstanceGuard*, std::promise<void>*>*>(data);
          pair->first->release();
          pair->second->set_value();
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<InstanceGuard*, std::promise<void>*>(&guard_, &done));
    done.get_future().wait();
  }

 private:
  // Acquired in the constructor and released either here on the guard's thread or in the
  // destructor.
  InstanceGuard guard_;
  GMainContext* context_ = nullptr;
  // Read by the loop thread after each iteration; the destructor sets it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards received_, which the callback fills and received() copies.
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Handover> received_;
};

// Returns a connected descriptor or -1. The sockaddr_un starts zeroed, so the copied path ends
// with a zero byte while it is shorter than sun_path.
int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes; the bytes received.
std::string read_to_end(int fd) {
  // The loop ends when recv returns 0 (the peer closed) or -1, so an empty result means the
  // connection ended without an answer byte.
  std::string out;
  char buffer[64];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(InstanceGuard, SecondStartHandsOverToTheRunningInstance) {
  test::TempDir dir;
  InstanceNames names = instance_names(dir.path(), "ruz.ozizuveraror.azo");
  ServedGuard running(names);

  // The running guard holds the lock, so this acquire reports second and serves nothing.
  InstanceGuard second;
  EXPECT_EQ(second.acquire(names), InstanceGuard::Role::second);

  std::vector<std::string> args = {"/opt/ovlen-hub", "--flag", "ovlen://x y"};
  // Each send returns true once the running guard answered the frame.
  EXPECT_TRUE(send_handover(names.socket_path, kHandoverKind, encode_handover("/work dir", args)));
  EXPECT_TRUE(send_handover(names.socket_path, kHandoverKindBars, "/b|x"));
  EXPECT_TRUE(send_handover(names.socket_path, kHandoverKind, ""));
  // Another kind is answered and ignored.
  EXPECT_TRUE(send_handover(names.socket_path, 77, "ignored"));

  // Exactly three, because the kind-77 frame was answered but never reached the callback.
  std::vector<Handover> received = running.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], (Handover{"/work dir", args}));
  EXPECT_EQ(received[1], (Handover{"/b", {"x"}}));
  EXPECT_EQ(received[2], (Handover{"", {}}));

  // Released: the socket is gone and the lock is free for the next start.
  running.release();
  struct stat info {};
  EXPECT_NE(stat(names.socket_path.c_str(), &info), 0);
  InstanceGuard next;
  EXPECT_EQ(next.acquire(names), InstanceGuard::Role::running);
}

// The TempDir holds no socket, so every one of the four connection tries fails.
TEST(InstanceGuard, NoRunningInstanceEndsTheSearchWithoutHandOver) {
  test::TempDir dir;
  InstanceNames names = instance_names(dir.path(), "id");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(send_handover(names.socket_path, kHandoverKind, "/w", 4, 5ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);  // four tries, 5 ms after each miss
}

TEST(InstanceGuard, OversizedPayloadsAndSlowPeersAreDropped) {
  test::TempDir dir;
  InstanceNames names = instance_names(dir.path(), "id");
  // A 200 ms read limit keeps the stalled-peer case short.
  ServedGuard running(names, 200ms);

  // A frame announcing more than the limit: the connection is closed unanswered.
  int fd = connect_to(names.socket_path);
  ASSERT_GE(fd, 0);
  // An empty payload gives just the 8-byte head; bytes 4 to 7 are the length field, overwritten in
  // host order with one more than the limit.
  std::string head = encode_frame(kHandoverKind, "");
  std::uint32_t huge = kHandoverPayloadLimit + 1;
  std::memcpy(head.data() + 4, &huge, 4);
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), 8);
  EXPECT_EQ(read_to_end(fd), "");
  close(fd);

  // Half a frame, then nothing: the read limit closes the connection.
  fd = connect_to(names.socket_path);
  ASSERT_GE(fd, 0);
  std::string frame = encode_frame(kHandoverKind, "/w");
  // Sends 9 of the 10 bytes (the head plus one payload byte), so the guard waits for the rest
  // until the 200 ms limit closes the connection.
  ASSERT_EQ(send(fd, frame.data(), 9, MSG_NOSIGNAL), 9);
  EXPECT_EQ(read_to_end(fd), "");
  close(fd);

  // Neither broken connection produced a hand-over.
  EXPECT_TRUE(running.received().empty());
  // The guard still serves well-formed hand-overs.
  EXPECT_TRUE(send_handover(names.socket_path, kHandoverKind, "/ok"));
  EXPECT_EQ(running.received().size(), 1u);
}

// The limit is inclusive. A payload with no zero byte is a single field, so all of its bytes
// become working_dir.
TEST(InstanceGuard, APayloadOfExactlyTheLimitIsTakenAndOneByteMoreIsNot) {
  test::TempDir dir;
  InstanceNames names = instance_names(dir.path(), "id");
  ServedGuard running(names);
  EXPECT_FALSE(send_handover(names.socket_path, kHandoverKind, std::string(kHandoverPayloadLimit + 1, 'w')));
  EXPECT_TRUE(running.received().empty());
  EXPECT_TRUE(send_handover(names.socket_path, kHandoverKind, std::string(kHandoverPayloadLimit, 'w')));
  std::vector<Handover> received = running.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_dir.size(), kHandoverPayloadLimit);
}

// Without root: a guard that serves another user sees this test as that
// user's foreign peer.
TEST(InstanceGuard, APeerOfAnotherUserIsRefusedUnanswered) {
  test::TempDir dir;
  InstanceNames names = instance_names(dir.path(), "id");
  // The guard serves getuid() + 1, so this process, as the peer, has a foreign uid. With one try,
  // send_handover fails when the connection closes without an answer.
  ServedGuard running(names, kHandoverReadLimit, getuid() + 1);
  EXPECT_FALSE(send_handover(names.socket_path, kHandoverKind, "/intruder", 1));
  EXPECT_TRUE(running.received().empty());
}

TEST(InstanceGuard, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  test::TempDir dir;
  // World access on the folder and the socket lets the unprivileged child reach the socket.
  chmod(dir.path().c_str(), 0777);
  InstanceNames names = instance_names(dir.path(), "id");
  ServedGuard running(names);
  chmod(names.socket_path.c_str(), 0777);

  // The child uses system calls only (the parent has other threads).
  const std::string frame = encode_frame(kHandoverKind, "/intruder");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, names.socket_path.data(), names.socket_path.size());
  pid_t child = fork();
  if (child == 0) {
    // Exit codes: 3 means privileges could not be dropped, 4 means no connection, 1 means an
    // answer byte arrived, and 0 means the connection was refused without an answer.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already closed
    char answer;
    _exit(recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  // The parent accepts only a normal exit with code 0.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no answer
  EXPECT_TRUE(running.received().empty());
}

}  // namespace
}  // namespace ovlen::shell
