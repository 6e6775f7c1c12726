/*
 * Connects the tests' HTTP server to the local account service, and plays the browser that the
 * sign-in opens. Every request that no route matches reaches answer. answer returns a scripted
 * reply when one is set, and otherwise turns the service's answer into a Reply. FakeBrowser
 * records each opened address and, unless ignoring, visits it on a thread of its own with raw_get.
 * The visit is one GET to the consent page, then a GET to the Location it names, altered by the
 * mode; the second answer becomes reply_.
 */
#include "support/account_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovlen::test {

AccountEndpoint::AccountEndpoint() {
  // Installed once here, so every path without a route of its own reaches answer, the endpoint
  // address and the consent page alike.
  server_.set_fallback([this](const RecordedRequest& request) { return answer(request); });
}

void AccountEndpoint::script(Reply reply) {
  std::lock_guard lock(mutex_);
  script_ = std::move(reply);
}

void AccountEndpoint::clear_script() {
  std::lock_guard lock(mutex_);
  script_.reset();
}

std::vector<RecordedRequest> AccountEndpoint::raw_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    // Only the endpoint address counts; consent page visits share the server's log but are left
    // out here.
    if (request.path() == "/api") out.push_back(request);
  }
  return out;
}

Reply AccountEndpoint::answer(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // A script overrides the service for every request, and it is copied under the lock so a
    // concurrent script() or clear_script() cannot change it mid-read.
    if (script_) return *script_;
  }
  std::optional<local::SiteReply> site =
      service_.handle(local::SiteRequest{request.method, request.path(), request.query(), request.body});
  if (!site) return Reply::text("<html>not here</html>", 404, "text/html");
  Reply reply;
  reply.status = site->status;
  reply.body = std::move(site->body);
  // The content type goes first, ahead of any further headers the service adds.
  if (!site->content_type.empty()) reply.headers.emplace_back("Content-Type", std::move(site->content_type));
  for (auto& header : site->headers) reply.headers.push_back(std::move(header));
  return reply;
}

// --- the browser ------------------------------------------------------------

std::string raw_get(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) return {};
  url.remove_prefix(kPrefix.size());
  const std::size_t slash = url.find_first_of("/?");
  const int port = std::stoi(std::string(url.substr(0, slash)));
  std::string target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (target.front() == '?') target.insert(0, "/");

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

FakeBrowser::~FakeBrowser() {
  for (auto& visit : visits_) visit.join();
}

void FakeBrowser::open(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  // Ignore mode still records the address but never visits it.
  if (mode_ == Mode::ignore) return;
  visits_.emplace_back([this, u = std::string(url)] { visit(u); });
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::string FakeBrowser::loopback_reply() {
  std::vector<std::thread> visits;
  {
    std::lock_guard lock(mutex_);
    // Threads are taken out under the lock and joined without it, because each visit locks mutex_
    // to store its reply and would block while the lock was held.
    visits.swap(visits_);
  }
  for (auto& visit : visits) visit.join();
  std::lock_guard lock(mutex_);
  return reply_;
}

void FakeBrowser::visit(std::string url) {
  const std::string consent = raw_get(url);
  const std::size_t at = consent.find("\r\nLocation: ");
  if (at == std::string::npos) return;
  const std::size_t end = consent.find("\r\n", at + 2);
  // at points at the CRLF before the header, so adding 12 skips that CRLF and the ten characters
  // of "Location: ".
  std::string location = consent.substr(at + 12, end - at - 12);
  if (mode_ == Mode::wrong_state) {
    const std::size_t state = location.find("state=");
    // wrong_state turns state=abc into state=xabc; no_code below cuts the address at &code=,
    // dropping it and all that follows.
    location.insert(state + 6, "x");
  } else if (mode_ == Mode::no_code) {
    location = location.substr(0, location.find("&code="));
  }
  std::string reply = raw_get(location);
  std::lock_guard lock(mutex_);
  // With several visits, reply_ keeps the answer of whichever visit stored last.
  reply_ = std::move(reply);
}

}  // namespace ovlen::test
