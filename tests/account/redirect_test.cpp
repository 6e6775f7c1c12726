/*
 * Tests the loopback sign-in pieces: PKCE secrets and challenge, percent-encoding and the
 * authorization address, the fixed success page and not-found reply, query and request-line
 * parsing, the verdict of judge_redirect on one request, and wait_for_redirect on a real listener.
 * The listener tests use raw sockets. Wait binds a loopback listener and runs the wait on its own
 * thread, while talk connects, sends, half-closes and reads until the listener closes. The wait is
 * expected to answer noise with kNotFoundReply and keep going, and to end only on a request
 * judge_redirect says ends it, on cancel, or at the deadline.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "account/pkce.hpp"
#include "account/redirect.hpp"
#include "platform/utf8.hpp"

namespace ovlen::account {
namespace {

TEST(Pkce, AppendixVectorAndGeneratedSecrets) {
  // A known verifier and S256 challenge pair checks the transform and its unpadded base64url
  // output.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto secrets = make_sign_in_secrets();
  ASSERT_TRUE(secrets.ok());
  // The verifier must be 64 lowercase hex characters and the state 32. Positions 12, 44 and 16 are
  // where a version 4 UUID puts its version and variant digits once dashes are dropped, so the
  // verifier reads as two such UUIDs and the state as one.
  EXPECT_EQ(secrets->verifier.size(), 64u);
  EXPECT_EQ(secrets->state.size(), 32u);
  EXPECT_EQ(secrets->verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(secrets->verifier[12], '4');  // version nibble of the first UUID
  EXPECT_EQ(secrets->verifier[44], '4');
  EXPECT_NE(std::string("89ab").find(secrets->state[16]), std::string::npos);  // variant
  // A SHA-256 digest is 32 bytes, and 32 × 4 / 3 rounds up to 43 base64url characters without
  // padding.
  EXPECT_EQ(pkce_challenge(secrets->verifier).size(), 43u);
}

TEST(Pkce, PercentEncodeAndAuthorisationAddress) {
  // Letters, digits and - . _ ~ pass through. A space, a slash and each byte of a multi-byte UTF-8
  // character become %XX with uppercase hex.
  EXPECT_EQ(percent_encode("a b/~\xC3\xA9-._Z9"), "a%20b%2F~%C3%A9-._Z9");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(redirect_uri(50000), "http://127.0.0.1:50000");
  // Parameters come in this fixed order, each value percent-encoded (the space in the client id,
  // the colon and slashes of the redirect). Scope, response type, method S256 and prompt are
  // fixed.
  EXPECT_EQ(authorization_url("https://auth.example/o/oauth2/v2/auth", "id 1.apps", "http://127.0.0.1:50000", "CH_-",
                              "st"),
            "https://auth.example/o/oauth2/v2/auth?client_id=id%201.apps&redirect_uri=http%3A%2F%2F127.0.0.1%3A50000"
            "&response_type=code&scope=openid%20email%20profile&code_challenge=CH_-&code_challenge_method=S256"
            "&state=st&prompt=select_account");
}

TEST(SignedInReply, ExactBytes) {
  // The page is checked only by length and encoding. The reply's Content-Length must equal those
  // 477 bytes, and Connection: close matches the listener closing after the answer.
  EXPECT_EQ(kSignedInPage.size(), 477u);
  EXPECT_TRUE(is_valid_utf8(kSignedInPage));
  EXPECT_EQ(kNotFoundReply.size(), 64u);
  const std::string reply = signed_in_reply();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 477\r\n"
                                "Connection: close\r\n\r\n<!doctype html>"));
  EXPECT_TRUE(reply.ends_with("</html>"));
}

struct QueryCase {
  const char* query;
  const char* name;
  std::optional<std::string> value;
};

TEST(QueryParam, DecodingRules) {
  // "+" decodes to a space, and %2B and %2b both decode to "+". A broken escape at the end (%4, %)
  // is kept literally, and only the first "=" splits name from value. With code=%ZZ followed by
  // code=plain, "plain" is returned. A value decoding to invalid UTF-8 gives none. Names match
  // case-sensitively and without decoding, a name with no "=" is absent, and "code=" gives an
  // empty string.
  const QueryCase cases[] = {
      {"code=a+b", "code", "a b"},
      {"code=%2B%2b", "code", "++"},
      {"code=abc%4", "code", "abc%4"},
      {"code=abc%", "code", "abc%"},
      {"code=a=b", "code", "a=b"},
      {"code=%ZZ&code=plain", "code", "plain"},
      {"code=%FF", "code", std::nullopt},
      {"Code=x", "code", std::nullopt},
      {"co%64e=x", "code", std::nullopt},
      {"code", "code", std::nullopt},
      {"&&code=&", "code", ""},
      {"x=1&code=%C3%A9", "code", "\xC3\xA9"},
      {"", "code", std::nullopt},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query;
}

TEST(RequestTarget, SecondPieceBetweenWhiteSpace) {
  // The target is the second piece split on white space. The cases show that a non-breaking space
  // (C2 A0) also separates pieces, and that an invalid byte comes back as U+FFFD (EF BF BD).
  EXPECT_EQ(request_target("GET /?code=1 HTTP/1.1\r\nHost: x\r\n\r\n"), "/?code=1");
  EXPECT_EQ(request_target("GET"), "");
  EXPECT_EQ(request_target(""), "");
  EXPECT_EQ(request_target("GET\xC2\xA0/a?b=1"), "/a?b=1");
  EXPECT_EQ(request_target("GET /x\xFF?y"), "/x\xEF\xBF\xBD?y");
}

struct VerdictCase {
  const char* request;
  bool ends;
  bool ok;
  const char* text;  // the code, or the error text
};

TEST(JudgeRedirect, Rules) {
  // The expected state here is "S". A target with no query, or an empty one, leaves the wait
  // running, while any other query ends it, whatever the path. Any error parameter gives
  // "cancelled", whatever the state or code. Otherwise, a missing or different state, a
  // differently cased name, or an undecodable code gives "google_failed". State is compared after
  // percent-decoding, the first of two states decides, and an empty code is accepted.
  const VerdictCase cases[] = {
      {"GET /?code=abc&state=S HTTP/1.1\r\n\r\n", true, true, "abc"},
      {"GET /callback?state=S&code=abc HTTP/1.1\r\n\r\n", true, true, "abc"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", false, false, ""},
      {"GET /? HTTP/1.1\r\n\r\n", false, false, ""},
      {"", false, false, ""},
      {"GET /?error=access_denied&state=wrong HTTP/1.1\r\n\r\n", true, false, "cancelled"},
      {"GET /?error=&code=x&state=S HTTP/1.1\r\n\r\n", true, false, "cancelled"},
      {"GET /?code=&state=S HTTP/1.1\r\n\r\n", true, true, ""},
      {"GET /?x=1 HTTP/1.1\r\n\r\n", true, false, "google_failed"},
      {"GET /?code=abc&state=T HTTP/1.1\r\n\r\n", true, false, "google_failed"},
      {"GET /?code=abc&state=S2 HTTP/1.1\r\n\r\n", true, false, "google_failed"},
      {"GET /?code=abc&State=S HTTP/1.1\r\n\r\n", true, false, "google_failed"},
      {"GET /?code=abc&state=%53 HTTP/1.1\r\n\r\n", true, true, "abc"},
      {"GET /?state=S&state=T&code=abc HTTP/1.1\r\n\r\n", true, true, "abc"},
      {"GET /?state=S&code=%FF HTTP/1.1\r\n\r\n", true, false, "google_failed"},
  };
  for (const VerdictCase& c : cases) {
    RedirectVerdict verdict = judge_redirect(c.request, "S");
    EXPECT_EQ(verdict.ends_wait, c.ends) << c.request;
    if (!c.ends) continue;
    EXPECT_EQ(verdict.result.ok(), c.ok) << c.request;
    // On success the code is compared, on failure the error word, both against the same text
    // column.
    EXPECT_EQ(verdict.result.ok() ? *verdict.result : verdict.result.error(), c.text) << c.request;
  }
}

// --- the listener, through raw sockets -----------------------------------

// From 127.0.0.1, or from the given address of this computer.
int connect_to(std::uint16_t port, const char* from = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding the client socket first fixes its source address, which lets a test connect from
  // 127.0.0.2.
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` (when not empty) and reads the answer until the listener closes.
std::string talk(std::uint16_t port, std::string_view request, bool half_close = true, const char* from = nullptr) {
  const int fd = connect_to(port, from);
  if (fd < 0) return "<refused>";
  // MSG_NOSIGNAL makes a send to a listener that already closed return an error instead of raising
  // SIGPIPE in the test process.
  if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Half-closing tells the listener no more bytes are coming, so it sees end of stream instead of
  // waiting out its read limit.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

// Runs wait_for_redirect for state "S" on its own thread, sharing cancel with the test. result is
// declared last and destroyed first, and a std::async future blocks in its destructor until the
// task ends, so cancel still exists while the task reads it.
struct Wait {
  std::atomic<bool> cancel{false};
  std::uint16_t port = 0;
  std::future<Result<std::string>> result;

  // A 60 s overall deadline by default, with two shorter limits of 10 ms and 300 ms passed through
  // unchanged.
  explicit Wait(WaitLimits limits = {std::chrono::seconds(60), std::chrono::milliseconds(10),
                                     std::chrono::milliseconds(300)}) {
    Result<Listener> listener = bind_loopback_listener();
    EXPECT_TRUE(listener.ok());
    // The port is read before the listener is moved into the task.
    port = listener->port();
    result = std::async(std::launch::async, [this, l = std::make_shared<Listener>(std::move(*listener)), limits] {
      return wait_for_redirect(std::move(*l), "S", cancel, limits);
    });
  }
  Result<std::string> get() { return result.get(); }
};

TEST(RedirectListener, GoodRedirectAfterNoiseGivesTheCode) {
  Wait wait;
  EXPECT_NE(wait.port, 0);
  EXPECT_EQ(talk(wait.port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), kNotFoundReply);
  // With no bytes and no half-close the listener gives up at its read limit and still answers
  // not-found, then keeps waiting.
  EXPECT_EQ(talk(wait.port, ""), kNotFoundReply);  // connects and sends nothing: the read limit
  EXPECT_EQ(talk(wait.port, "", false), kNotFoundReply);  // stays open, sends nothing
  EXPECT_EQ(talk(wait.port, "GET /? HTTP/1.1\r\n\r\n"), kNotFoundReply);
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), signed_in_reply());
  Result<std::string> code = wait.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "abc");
  // A successful redirect closes the listener, so a new connection is refused.
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\n\r\n"), "<refused>");  // listener closed
}

TEST(RedirectListener, ErrorAndWrongStateEndTheWaitWithThePage) {
  // A failing redirect still gets the success page; the error word comes back only through the
  // future.
  for (const auto& [request, expected] : {std::pair{"GET /?error=access_denied HTTP/1.1\r\n\r\n", "cancelled"},
                                          std::pair{"GET /?code=abc&state=X HTTP/1.1\r\n\r\n", "google_failed"},
                                          std::pair{"GET /?state=S HTTP/1.1\r\n\r\n", "google_failed"}}) {
    Wait wait;
    EXPECT_EQ(talk(wait.port, request), signed_in_reply());
    Result<std::string> result = wait.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), expected);
  }
}

TEST(RedirectListener, OnlyTheFirst8192BytesAreRead) {
  Wait wait;
  // The target holds the code, then more than 8192 bytes follow.
  std::string big = "GET /?state=S&code=" + std::string(9000, 'c') + " HTTP/1.1\r\n\r\n";
  (void)talk(wait.port, big);
  Result<std::string> code = wait.get();
  ASSERT_TRUE(code.ok());
  // Only the first 8192 bytes are read, so the code is cut short: at most 8192 minus the 19 bytes
  // before it, which is 8173 characters.
  EXPECT_LE(code->size(), 8192u - std::string("GET /?state=S&code=").size());
  EXPECT_GT(code->size(), 0u);
}

TEST(RedirectListener, TwoRequestsOnOneConnectionOnlyTheFirstCounts) {
  Wait wait;
  (void)talk(wait.port, "GET /favicon.ico HTTP/1.1\r\n\r\nGET /?code=abc&state=S HTTP/1.1\r\n\r\n");
  EXPECT_EQ(talk(wait.port, "GET /?code=second&state=S HTTP/1.1\r\n\r\n"), signed_in_reply());
  EXPECT_EQ(*wait.get(), "second");
}

// SO_LINGER with a zero timeout makes close send a reset. Twenty such connections must not end or
// break the wait.
TEST(RedirectListener, PortScanWhileWaitingLeavesTheWaitRunning) {
  Wait wait;
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_to(wait.port);
    ASSERT_GE(fd, 0);
    struct linger hard {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);  // reset at once
  }
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\n\r\n"), signed_in_reply());
  EXPECT_EQ(*wait.get(), "abc");
}

// Another loopback address of this computer is not the browser's: its
// connection is closed unanswered and its code does not end the wait.
TEST(RedirectListener, AConnectionFromAnotherLoopbackAddressIsIgnored) {
  Wait wait;
  if (const int probe = connect_to(wait.port, "127.0.0.2"); probe < 0) {
    // Cancelling before the skip lets the task end at once; otherwise Wait's future would block in
    // its destructor until the 60 s deadline.
    wait.cancel.exchange(true);
    GTEST_SKIP() << "cannot connect from 127.0.0.2 here";
  } else {
    ::close(probe);
  }
  // The foreign connection gets no bytes at all, not even the not-found reply.
  EXPECT_EQ(talk(wait.port, "GET /?code=foreign&state=S HTTP/1.1\r\n\r\n", true, "127.0.0.2"), "");
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\n\r\n"), signed_in_reply());
  Result<std::string> code = wait.get();
  EXPECT_EQ(code.ok() ? *code : code.error(), "abc");
}

TEST(RedirectListener, ConcurrentCancelEndsTheWait) {
  Wait wait;
  // Setting cancel from the test thread ends the wait with "cancelled" and closes the listener.
  wait.cancel.exchange(true);
  Result<std::string> result = wait.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\n\r\n"), "<refused>");
}

TEST(RedirectListener, DeadlineGivesTimeout) {
  // A 50 ms deadline with no connection ends the wait with "timeout", and the listener is closed
  // afterwards.
  Wait wait({std::chrono::milliseconds(50), std::chrono::milliseconds(10), std::chrono::milliseconds(100)});
  Result<std::string> result = wait.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "timeout");
  EXPECT_EQ(talk(wait.port, "GET /?code=abc&state=S HTTP/1.1\r\n\r\n"), "<refused>");
}

}  // namespace
}  // namespace ovlen::account
