/*
 * Drives http::perform against a local HttpServer, and for proxy cases a ConnectProxy, to fix
 * which Outcome each kind of exchange ends in. A test builds a Request with get, picks a sink
 * (MemorySink in memory, FdSink to a descriptor), and may add Callbacks. on_head sees each final
 * head and can stop, on_progress sees received bytes and can cancel, and cancel points at a
 * CancelFlag another thread may set. The returned Exchange carries the outcome, the final head if
 * any, and the body byte count.
 */
#include "platform/http.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_config.hpp"
#include "support/connect_proxy.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::http {

// Outcomes by name in failure messages.
void PrintTo(Outcome outcome, std::ostream* out) { *out << outcome_name(outcome); }

namespace {

using namespace std::chrono_literals;
using test::ConnectProxy;
using test::HttpServer;
using test::Reply;
using test::TempDir;

// Long enough to outlast every limit of these tests; the server stops waiting when it is destroyed.
constexpr auto kStall = 30s;
// A bound on exchanges that must end by other means, so that a fault fails the test instead of hanging it.
constexpr auto kSafety = 20s;

// Takes the Reply by value and applies the change to that copy, so a case starts from Reply::text
// and tweaks fields inline.
Reply with(Reply reply, auto&& change) {
  change(reply);
  return reply;
}

// Every request gets kSafety as its deadline, so a stalled server fails a test instead of hanging
// it; cases that need a tighter limit override it afterwards.
Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  request.deadline = kSafety;
  return request;
}

// What the callbacks saw of one exchange.
struct Seen {
  std::vector<long> heads;          // the status of every head handed over
  std::vector<std::string> bodies;  // what the sink held when each head came
};

// Records each head's status and a snapshot of the sink at that moment, which shows whether body
// bytes arrived before the head. go_on is returned, so false stops the transfer at the head.
Callbacks watching(Seen& seen, const MemorySink& sink, bool go_on = true) {
  Callbacks callbacks;
  callbacks.on_head = [&seen, &sink, go_on](const Head& head) {
    seen.heads.push_back(head.status);
    seen.bodies.push_back(const_cast<MemorySink&>(sink).data());
    return go_on;
  };
  return callbacks;
}

// Puts outcome, status and body in one string, so one EXPECT_EQ shows all three on mismatch.
std::string describe(Outcome outcome, long status, const std::string& body) {
  return std::string(outcome_name(outcome)) + " status " + std::to_string(status) + " body \"" + body + "\"";
}

TEST(HttpClient, UserAgentComesFromTheBuildVersion) {
  EXPECT_EQ(user_agent(), std::string("Ovlen-Hub/") + build::kVersion);
}

// One row of the outcome table; adjust defaults to a no-op, so only the deadline and low-speed
// rows change the request.
struct OutcomeCase {
  const char* name;
  Reply reply;
  Outcome outcome;
  long status;  // of the head handed over; 0 for none
  std::string body;
  std::function<void(Request&)> adjust = [](Request&) {};
};

// Status codes are not failures: 404 and 500 complete like 200. The 100 and 103 heads never reach
// on_head, so only 201 is seen. A stall before the head ends as no_reply with status 0, and after
// it as cut_short with the head kept. This holds for the 300 ms deadline and for the limit of
// under 1 byte in 1 s.
TEST(HttpClient, OutcomesOfOneExchange) {
  const auto deadline = [](Request& r) { r.deadline = 300ms; };
  const auto low_speed = [](Request& r) {
    r.low_speed_bytes = 1;
    r.low_speed_time = 1s;
  };
  const OutcomeCase cases[] = {
      {"200", Reply::text("hello"), Outcome::complete, 200, "hello"},
      {"404 is a reply like any other", Reply::text("missing", 404), Outcome::complete, 404, "missing"},
      {"500", Reply::text("boom", 500), Outcome::complete, 500, "boom"},
      {"204 without a body", Reply::text("", 204), Outcome::complete, 204, ""},
      {"chunked", with(Reply::text(std::string(100, 'x')), [](Reply& r) { r.chunked = true; }), Outcome::complete,
       200, std::string(100, 'x')},
      {"informational heads are passed over",
       with(Reply::text("final", 201), [](Reply& r) { r.interim = {100, 103}; }), Outcome::complete, 201, "final"},
      {"closed before the announced length",
       with(Reply::text("partial"), [](Reply& r) { r.announced_length = 1000; }), Outcome::cut_short, 200,
       "partial"},
      {"dropped without an answer", with(Reply::text("x"), [](Reply& r) { r.drop = true; }), Outcome::no_reply, 0,
       ""},
      {"head later than the deadline", with(Reply::text("x"), [](Reply& r) { r.head_delay = kStall; }),
       Outcome::no_reply, 0, "", deadline},
      {"body later than the deadline", with(Reply::text("x"), [](Reply& r) { r.body_delay = kStall; }),
       Outcome::cut_short, 200, "", deadline},
      {"head slower than the low-speed limit", with(Reply::text("x"), [](Reply& r) { r.head_delay = kStall; }),
       Outcome::no_reply, 0, "", low_speed},
      {"body slower than the low-speed limit", with(Reply::text("x"), [](Reply& r) { r.body_delay = kStall; }),
       Outcome::cut_short, 200, "", low_speed},
  };
  for (const OutcomeCase& c : cases) {
    HttpServer server;
    server.route("/r", c.reply);
    Request request = get(server.url("/r"));
    // adjust runs after get, so its deadline replaces kSafety.
    c.adjust(request);
    MemorySink sink;
    Seen seen;
    const Exchange e = perform(request, sink, watching(seen, sink));
    EXPECT_EQ(describe(e.outcome, e.head ? e.head->status : 0, sink.data()), describe(c.outcome, c.status, c.body))
        << c.name;
    EXPECT_EQ(seen.heads, c.status ? std::vector<long>{c.status} : std::vector<long>{}) << c.name;
    // body_bytes must equal what the sink kept, on cut_short as much as on complete.
    EXPECT_EQ(e.body_bytes, sink.data().size()) << c.name;
  }
}

// A closed port, an empty host, unparseable text and a port over 65535 all end before any head, as
// no_reply.
TEST(HttpClient, NothingListeningOrNoValidAddressIsNoReply) {
  for (const char* url : {"http://127.0.0.1:1/r", "http://", "not a url", "http://127.0.0.1:99999/r"}) {
    MemorySink sink;
    EXPECT_EQ(perform(get(url), sink).outcome, Outcome::no_reply) << url;
  }
}

// Header lookup ignores case and returns the first of two same-named headers, here "first".
// content_length is read from the head: 5 for "hello".
TEST(HttpClient, TheFinalHeadComesBeforeTheBodyAndCanStopTheTransfer) {
  HttpServer server;
  Reply reply = Reply::text("hello");
  reply.headers.emplace_back("X-Twice", "first");
  reply.headers.emplace_back("x-twice", "second");
  server.route("/go-on", reply);
  reply.body_delay = kStall;  // never awaited when the caller stops at the head
  server.route("/stop", reply);

  for (const bool go_on : {true, false}) {
    MemorySink sink;
    Seen seen;
    std::optional<Head> head;
    Callbacks callbacks = watching(seen, sink, go_on);
    // The recording callback is kept in record before on_head is replaced, so the new lambda can
    // capture the whole Head and still record it.
    auto record = callbacks.on_head;
    callbacks.on_head = [&](const Head& h) {
      head = h;
      return record(h);
    };
    const Exchange e = perform(get(server.url(go_on ? "/go-on" : "/stop")), sink, callbacks);
    // Returning false from on_head ends the exchange as stopped_at_head with an empty sink, yet
    // e.head still holds the 200.
    EXPECT_EQ(e.outcome, go_on ? Outcome::complete : Outcome::stopped_at_head);
    EXPECT_EQ(sink.data(), go_on ? "hello" : "");
    ASSERT_EQ(seen.heads, std::vector<long>{200});
    EXPECT_EQ(seen.bodies, std::vector<std::string>{""});  // nothing of the body yet
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->header("X-TWICE"), "first");
    EXPECT_EQ(head->header("content-type"), "application/json");
    EXPECT_EQ(head->header("X-Missing"), std::nullopt);
    EXPECT_EQ(head->content_length, 5u);
    ASSERT_TRUE(e.head.has_value());
    EXPECT_EQ(e.head->status, 200);
  }
}

// hop3 to hop2 to hop1 to final is three redirects: a limit of 3 completes and 2 gives no_reply.
// With limit 0 the first 302 is the final reply, with an empty body. Redirects to file: or ftp:
// fail, an http hop fails when redirects allow only https, and protocols also binds the first
// address.
TEST(HttpClient, RedirectsAreFollowedWithinTheirLimitAndAllowedSchemes) {
  HttpServer server;
  server.route("/final", Reply::text("end"));
  server.route("/hop1", Reply::redirect("/final"));
  server.route("/hop2", Reply::redirect("/hop1", 301));
  server.route("/hop3", Reply::redirect("/hop2", 307));
  server.route("/to-file", Reply::redirect("file:///etc/hostname"));
  server.route("/to-ftp", Reply::redirect("ftp://127.0.0.1:1/x"));

  struct Case {
    const char* path;
    long max_redirects;
    const char* protocols;
    const char* redirect_protocols;
    Outcome outcome;
    long status;
    std::string body;
  } const cases[] = {
      {"/hop3", 10, "http,https", "http,https", Outcome::complete, 200, "end"},
      {"/hop3", 3, "http,https", "http,https", Outcome::complete, 200, "end"},
      {"/hop3", 2, "http,https", "http,https", Outcome::no_reply, 0, ""},
      {"/hop1", 0, "http,https", "http,https", Outcome::complete, 302, ""},  // not followed: the redirect is final
      {"/to-file", 10, "http,https", "http,https", Outcome::no_reply, 0, ""},
      {"/to-ftp", 10, "http,https", "http,https", Outcome::no_reply, 0, ""},
      {"/hop1", 10, "http,https", "https", Outcome::no_reply, 0, ""},
      {"/final", 10, "https", "http,https", Outcome::no_reply, 0, ""},  // the first address's scheme
  };
  for (const Case& c : cases) {
    Request request = get(server.url(c.path));
    request.max_redirects = c.max_redirects;
    request.protocols = c.protocols;
    request.redirect_protocols = c.redirect_protocols;
    MemorySink sink;
    Seen seen;
    const Exchange e = perform(request, sink, watching(seen, sink));
    const std::string name = std::string(c.path) + " limit " + std::to_string(c.max_redirects) + " " +
                             c.protocols + " / " + c.redirect_protocols;
    EXPECT_EQ(e.outcome, c.outcome) << name << ": " << outcome_name(e.outcome);
    EXPECT_EQ(seen.heads, c.status ? std::vector<long>{c.status} : std::vector<long>{}) << name;
    EXPECT_EQ(sink.data(), c.body) << name;
  }
}

// MemorySink(cap) keeps at most cap bytes, and one byte more turns the exchange into sink_failed
// and sets over_cap. "hello" fits a cap of 5 but not 4, and an empty body under a cap of 0 still
// completes.
TEST(HttpClient, MemorySinkKeepsAtMostItsCap) {
  struct Case {
    std::size_t cap;
    std::string body;
    Outcome outcome;
  } const cases[] = {
      {5, "hello", Outcome::complete},
      {4, "hello", Outcome::sink_failed},
      {0, "", Outcome::complete},
      {1000, std::string(5000, 'x'), Outcome::sink_failed},
  };
  for (const Case& c : cases) {
    HttpServer server;
    server.route("/r", Reply::text(c.body));
    MemorySink sink(c.cap);
    const Exchange e = perform(get(server.url("/r")), sink);
    EXPECT_EQ(e.outcome, c.outcome) << c.cap << ": " << outcome_name(e.outcome);
    EXPECT_EQ(sink.over_cap(), c.outcome == Outcome::sink_failed) << c.cap;
    EXPECT_LE(sink.data().size(), c.cap);
    if (c.outcome == Outcome::complete) {
      EXPECT_EQ(sink.data(), c.body);
    }
  }
}

// 50,000 bytes cycling a to z, sent in 4096-byte chunks, must reach the file unchanged; error() of
// 0 means no write failed.
TEST(HttpClient, FdSinkWritesTheBodyToTheFile) {
  HttpServer server;
  std::string body;
  for (int i = 0; i < 50'000; ++i) body += static_cast<char>('a' + i % 26);
  server.route("/r", with(Reply::text(body), [](Reply& r) {
                 r.chunked = true;
                 r.chunk_size = 4096;
               }));
  TempDir dir;
  const std::string path = dir / "body.part";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  FdSink sink(fd);
  const Exchange e = perform(get(server.url("/r")), sink);
  ::close(fd);
  EXPECT_EQ(e.outcome, Outcome::complete);
  EXPECT_EQ(e.body_bytes, body.size());
  EXPECT_EQ(sink.error(), 0);
  EXPECT_EQ(test::read_text(path), body);
}

// Every write to /dev/full fails with ENOSPC. FdSink keeps that errno and the exchange ends as
// sink_failed. body_bytes stays 0, counting only bytes the sink took, while the 200 head was
// already delivered.
TEST(HttpClient, AFailedWriteStopsTheTransferAndKeepsItsError) {
  HttpServer server;
  server.route("/r", Reply::text(std::string(10'000, 'x')));
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdSink sink(fd);
  const Exchange e = perform(get(server.url("/r")), sink);
  ::close(fd);
  EXPECT_EQ(e.outcome, Outcome::sink_failed);
  EXPECT_EQ(sink.error(), ENOSPC);
  EXPECT_EQ(e.body_bytes, 0u);
  ASSERT_TRUE(e.head.has_value());
  EXPECT_EQ(e.head->status, 200);
}

// One on_progress call: bytes received so far, and the total or empty when it is unknown.
struct ProgressCall {
  std::uint64_t received;
  std::optional<std::uint64_t> total;
};

// With a receive_buffer of 16 * 1024, the 200,000-byte body comes in several pieces, so at least
// two calls are required. received must rise strictly and end at the body size, and total is the
// announced length, empty for chunked.
TEST(HttpClient, ProgressReportsEachPieceWithTheTotalWhenKnown) {
  const std::string body(200'000, 'p');
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::uint64_t> total;
  } const cases[] = {
      {"known length", Reply::text(body), body.size()},
      {"chunked", with(Reply::text(body), [](Reply& r) {
         r.chunked = true;
         r.chunk_size = 10'000;
       }),
       std::nullopt},
      {"empty", Reply::text(""), 0},
  };
  for (const Case& c : cases) {
    HttpServer server;
    server.route("/r", c.reply);
    Request request = get(server.url("/r"));
    request.receive_buffer = 16 * 1024;
    std::vector<ProgressCall> calls;
    Callbacks callbacks;
    callbacks.on_progress = [&calls](std::uint64_t received, std::optional<std::uint64_t> total) {
      calls.push_back({received, total});
      return true;
    };
    MemorySink sink;
    const Exchange e = perform(request, sink, callbacks);
    EXPECT_EQ(e.outcome, Outcome::complete) << c.name;
    if (c.reply.body.empty()) {
      // An empty body delivers no piece, so on_progress is never called.
      EXPECT_TRUE(calls.empty()) << c.name;  // no piece, no call
      continue;
    }
    ASSERT_GE(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls.back().received, c.reply.body.size()) << c.name;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].total, c.total) << c.name << " call " << i;
      if (i > 0) {
        EXPECT_GT(calls[i].received, calls[i - 1].received) << c.name << " call " << i;
      }
    }
  }
}

// Cancelling from on_progress: the lambda returns true on call 1 and false on call 2, so exactly
// two calls happen and the 100,000-byte body stops early, with body_bytes still matching the sink.
TEST(HttpClient, ProgressCanCancel) {
  HttpServer server;
  server.route("/r", with(Reply::text(std::string(100'000, 'x')), [](Reply& r) {
                 r.chunked = true;
                 r.chunk_size = 1000;
               }));
  Request request = get(server.url("/r"));
  request.receive_buffer = 1024;
  Callbacks callbacks;
  int calls = 0;
  callbacks.on_progress = [&calls](std::uint64_t, std::optional<std::uint64_t>) { return ++calls < 2; };
  MemorySink sink;
  const Exchange e = perform(request, sink, callbacks);
  EXPECT_EQ(e.outcome, Outcome::cancelled);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(e.body_bytes, sink.data().size());
  EXPECT_LT(e.body_bytes, 100'000u);
}

// A CancelFlag set from another thread must end a transfer stalled for kStall. Three timings are
// covered: after the head arrived (head kept), after the server got the request but before any
// head, and before perform starts.
TEST(HttpClient, ConcurrentCancelFromAnotherThreadStopsAStalledTransfer) {
  HttpServer server;
  server.route("/stalled-body", with(Reply::text("x"), [](Reply& r) { r.body_delay = kStall; }));
  server.route("/stalled-head", with(Reply::text("x"), [](Reply& r) { r.head_delay = kStall; }));

  {  // the head came, the body stalls
    CancelFlag flag;
    std::promise<void> head_seen;
    // The canceller waits on the future, so cancel comes only after on_head has set the promise.
    std::thread canceller([&flag, seen = head_seen.get_future()] {
      seen.wait();
      flag.cancel();
    });
    Callbacks callbacks;
    callbacks.cancel = &flag;
    callbacks.on_head = [&head_seen](const Head&) {
      head_seen.set_value();
      return true;
    };
    MemorySink sink;
    const Exchange e = perform(get(server.url("/stalled-body")), sink, callbacks);
    // join follows perform, so the thread has finished before the flag and promise leave scope.
    canceller.join();
    EXPECT_EQ(e.outcome, Outcome::cancelled) << outcome_name(e.outcome);
    EXPECT_TRUE(e.head.has_value());
  }
  {  // no head yet
    CancelFlag flag;
    std::thread canceller([&flag, &server] {
      server.wait_for_requests(1);
      flag.cancel();
    });
    Callbacks callbacks;
    callbacks.cancel = &flag;
    MemorySink sink;
    const Exchange e = perform(get(server.url("/stalled-head")), sink, callbacks);
    canceller.join();
    EXPECT_EQ(e.outcome, Outcome::cancelled) << outcome_name(e.outcome);
    EXPECT_FALSE(e.head.has_value());
  }
  {  // cancelled before the start
    CancelFlag flag;
    flag.cancel();
    Callbacks callbacks;
    callbacks.cancel = &flag;
    MemorySink sink;
    EXPECT_EQ(perform(get(server.url("/stalled-body")), sink, callbacks).outcome, Outcome::cancelled);
  }
}

// Eight transfers run at once against a fallback that echoes the request path. Each body must be
// its own /n<i>, so no sink or state is shared between them.
TEST(HttpClient, ConcurrentTransfersShareNothing) {
  HttpServer server;
  server.set_fallback([](const test::RecordedRequest& r) { return Reply::text(r.path()); });
  std::vector<std::string> bodies(8);
  std::vector<Outcome> outcomes(8, Outcome::no_reply);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Each thread writes only slot i of the pre-sized vectors, so they need no lock.
    threads.emplace_back([&, i] {
      MemorySink sink;
      outcomes[i] = perform(get(server.url("/n" + std::to_string(i))), sink).outcome;
      bodies[i] = sink.data();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(outcomes[i], Outcome::complete) << i;
    EXPECT_EQ(bodies[i], "/n" + std::to_string(i));
  }
}

// Lower-cases header names so the sets compare whatever case the client used.
std::set<std::string> header_names(const test::RecordedRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    names.insert(lower);
  }
  return names;
}

// A POST must send only host, accept, content-length, the given headers and, when asked,
// user-agent. The 2 MiB case shows no expect header is added, and an empty X-Empty value is still
// sent.
TEST(HttpClient, PostSendsExactlyTheGivenHeadersAndBody) {
  // Past libcurl's own threshold for "Expect: 100-continue".
  std::string big(2 * 1024 * 1024, 'b');
  struct Case {
    const char* name;
    std::vector<Header> headers;
    std::string body;
    bool send_user_agent;
    std::set<std::string> expected;
  } const cases[] = {
      {"account-style", {{"Content-Type", "text/plain;charset=utf-8"}}, "{\"action\":\"ping\"}", false,
       {"host", "accept", "content-type", "content-length"}},
      {"large body", {{"Content-Type", "text/plain;charset=utf-8"}}, big, false,
       {"host", "accept", "content-type", "content-length"}},
      {"no content type given", {}, "x=1", true, {"host", "accept", "user-agent", "content-length"}},
      {"own headers", {{"X-One", "1"}, {"X-Empty", ""}}, "", true,
       {"host", "accept", "user-agent", "content-length", "x-one", "x-empty"}},
  };
  for (const Case& c : cases) {
    HttpServer server;
    server.route("/api", Reply::text("{\"ok\":true}"));
    Request request = get(server.url("/api"));
    request.method = Method::post;
    request.headers = c.headers;
    request.body = c.body;
    request.send_user_agent = c.send_user_agent;
    MemorySink sink;
    const Exchange e = perform(request, sink);
    EXPECT_EQ(e.outcome, Outcome::complete) << c.name;
    EXPECT_EQ(sink.data(), "{\"ok\":true}") << c.name;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "POST") << c.name;
    EXPECT_EQ(requests[0].body, c.body) << c.name;
    EXPECT_EQ(header_names(requests[0]), c.expected) << c.name;
    // Each given header reaches the server with its value unchanged.
    for (const auto& [name, value] : c.headers) EXPECT_EQ(requests[0].header(name), value) << c.name;
    if (c.send_user_agent) {
      EXPECT_EQ(requests[0].header("User-Agent"), user_agent()) << c.name;
    }
  }
}

// user-agent is sent only when send_user_agent is true, and the target, percent escape included,
// reaches the server as given.
TEST(HttpClient, GetSendsTheUserAgentUnlessAsked) {
  for (const bool send : {true, false}) {
    HttpServer server;
    server.route("/r", Reply::text("x"));
    Request request = get(server.url("/r?a=1&b=%20"));
    request.send_user_agent = send;
    MemorySink sink;
    ASSERT_EQ(perform(request, sink).outcome, Outcome::complete);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/r?a=1&b=%20");
    EXPECT_EQ(header_names(requests[0]).count("user-agent"), send ? 1u : 0u);
  }
}

// A proxy's answer to CONNECT is not the server's head: a tunnel that opens
// leads to the server's own head, a refused one is no reply at all.
TEST(HttpClient, ThroughAConnectProxyOnlyTheServersHeadCounts) {
  HttpServer server;
  Reply reply = Reply::text("through");
  reply.headers.emplace_back("X-From", "server");
  server.route("/r", reply);
  ConnectProxy tunnels;
  ConnectProxy refuses(403);
  // The CONNECT line each proxy must record: the server's loopback address and port.
  const std::string target = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1";

  struct Case {
    const char* name;
    ConnectProxy* proxy;  // null: no proxy at all
    Outcome outcome;
    long status;
    std::size_t server_requests;
  } const cases[] = {
      {"direct", nullptr, Outcome::complete, 200, 1},
      {"tunnelled", &tunnels, Outcome::complete, 200, 1},
      {"tunnel refused", &refuses, Outcome::no_reply, 0, 0},
  };
  // One server serves every case, so expected hits add up across cases; a refused tunnel adds
  // none.
  std::size_t served = 0;
  for (const Case& c : cases) {
    Request request = get(server.url("/r"));
    request.proxy = Proxy{c.proxy ? c.proxy->url() : "", true};
    MemorySink sink;
    std::vector<Head> heads;
    Callbacks callbacks;
    callbacks.on_head = [&heads](const Head& head) {
      heads.push_back(head);
      return true;
    };
    const Exchange e = perform(request, sink, callbacks);
    EXPECT_EQ(e.outcome, c.outcome) << c.name << ": " << outcome_name(e.outcome);
    // on_head sees only the server's own 200 with its X-From header, never the proxy's answer.
    // With a 403 tunnel nothing reaches on_head.
    ASSERT_EQ(heads.size(), c.status ? 1u : 0u) << c.name;
    if (c.status) {
      EXPECT_EQ(heads[0].status, c.status) << c.name;
      EXPECT_EQ(heads[0].header("X-From"), "server") << c.name;
      EXPECT_EQ(sink.data(), "through") << c.name;
    }
    served += c.server_requests;
    EXPECT_EQ(server.request_count(), served) << c.name;
    if (c.proxy) {
      EXPECT_EQ(c.proxy->requests().back(), target) << c.name;
    }
  }
}

// The proxy records exactly one CONNECT to the server's port, and the TLS handshake then fails, so
// the exchange is no_reply with no head passed on. The 2 s deadline bounds the failure.
TEST(HttpClient, AnHttpsAddressTunnelsThroughTheProxyWithoutAHeadFromIt) {
  HttpServer server;  // plain HTTP: the TLS handshake after the tunnel cannot succeed
  ConnectProxy proxy;
  Request request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/r");
  request.proxy = Proxy{proxy.url(), false};
  request.deadline = 2s;
  int heads = 0;
  Callbacks callbacks;
  // ++heads > 0 counts a head and always returns true, so no head would stop the transfer by
  // itself.
  callbacks.on_head = [&heads](const Head&) { return ++heads > 0; };
  MemorySink sink;
  EXPECT_EQ(perform(request, sink, callbacks).outcome, Outcome::no_reply);
  EXPECT_EQ(heads, 0);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1");
}

}  // namespace
}  // namespace ovlen::http
