/*
 * Implements the tests' HTTP server. Each served connection reads one request, records it, picks a
 * reply and writes it, announcing Connection: close. A route for the exact path wins over the
 * fallback handler, which is copied out of the lock before it runs. Replies can misbehave on
 * purpose: interim statuses, a false Content-Length, chunked bodies of a chosen chunk size, delays
 * before the head or body, or no answer at all. Waiters on request counts and delays share one
 * condition variable, which the destructor wakes so no pause outlasts the server.
 */
#include "support/http_server.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ovlen::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // Header names compare without regard to case, so content-length matches Content-Length.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string reason_for(int status) {
  switch (status) {
    case 100: return "Continue";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any status not listed gets the reason word Status.
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request (head and a Content-Length body) with a time limit.
bool read_request(int fd, RecordedRequest& request) {
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  for (;;) {
    // Finished once the buffer holds the head, its four-byte blank line and the announced body
    // length; any extra bytes are ignored.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
    pollfd p{fd, POLLIN, 0};
    // Each wait for data is limited to 10 seconds; a silent or closed client makes this return
    // false, and then nothing is recorded.
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      // Parse the head.
      std::string_view head(data.data(), head_end);
      std::size_t line_end = head.find("\r\n");
      std::string_view first = head.substr(0, line_end);
      const std::size_t s1 = first.find(' ');
      const std::size_t s2 = first.find(' ', s1 + 1);
      // A request line without two spaces is rejected.
      if (s1 == std::string_view::npos || s2 == std::string_view::npos) return false;
      request.method = std::string(first.substr(0, s1));
      request.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
      while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      const std::string length = request.header("Content-Length");
      // Without Content-Length the body is empty; with Content-Length: 5 the loop waits for five
      // bytes after the blank line.
      body_length = length.empty() ? 0 : std::stoul(length);
    }
  }
  request.body = data.substr(head_end + 4, body_length);
  return true;
}

}  // namespace

// For /api?a=1 path gives /api and query gives a=1; without a ? query is empty.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const {
  const std::size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The first match wins when a header repeats; a missing header gives an empty string.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return {};
}

Reply Reply::text(std::string body, int status, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpServer::HttpServer() = default;

// stopping_ is set and waiters woken before the listener stops, so a serve thread sleeping in
// pause returns at once and sends nothing further.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  listener_.stop();
}

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void HttpServer::route(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(reply));
}

void HttpServer::set_fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool HttpServer::pause(std::chrono::milliseconds delay) const {
  // A zero or negative delay does not wait but still reports whether the server is stopping.
  if (delay.count() <= 0) return !stopping_;
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
  return !stopping_;
}

Reply HttpServer::reply_for(const RecordedRequest& request) const {
  std::unique_lock lock(mutex_);
  // Matching uses the path only, so the query never affects which route answers.
  if (auto it = routes_.find(request.path()); it != routes_.end()) return it->second;
  Handler handler = fallback_;
  // The lock is released before the handler runs, so the handler may call back into the server
  // without blocking on mutex_.
  lock.unlock();
  if (handler) return handler(request);
  return Reply::text("not found", 404, "text/plain");
}

void HttpServer::serve(int fd) {
  RecordedRequest request;
  if (read_request(fd, request)) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Recorded and announced before the reply is chosen, so wait_for_requests returns even when
    // the reply is then delayed or dropped.
    changed_.notify_all();
    const Reply reply = reply_for(request);
    // drop, or a stop during head_delay, ends the exchange without sending any bytes.
    if (!reply.drop && pause(reply.head_delay)) {
      std::string head;
      // Each interim status goes out as a bare head before the final one; 103 gives HTTP/1.1 103
      // Early Hints and a blank line.
      for (const int status : reply.interim) head += "HTTP/1.1 " + std::to_string(status) + " " + reason_for(status) + "\r\n\r\n";
      head += "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_for(reply.status) + "\r\n";
      for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
      if (reply.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
      } else {
        // announced_length may differ from the body's size, so a body can arrive shorter or longer
        // than its Content-Length says.
        head += "Content-Length: " + std::to_string(reply.announced_length.value_or(reply.body.size())) + "\r\n";
      }
      head += "Connection: close\r\n\r\n";
      if (send_all(fd, head) && pause(reply.body_delay)) {
        if (reply.chunked) {
          std::string_view rest = reply.body;
          bool sent = true;
          while (sent && !rest.empty()) {
            // A chunk_size of 0 is treated as 1. A 10-byte body with chunk_size 4 goes out as
            // chunks of 4, 4 and 2, each preceded by its hex size.
            const std::size_t n = std::min(std::max<std::size_t>(reply.chunk_size, 1), rest.size());
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            sent = send_all(fd, size_line) && send_all(fd, rest.substr(0, n)) && send_all(fd, "\r\n");
            rest.remove_prefix(n);
          }
          // The closing zero chunk is sent only if every chunk before it went out.
          if (sent) send_all(fd, "0\r\n\r\n");
        } else {
          send_all(fd, reply.body);
        }
      }
    }
  }
}

}  // namespace ovlen::test
