#include "account/backend.hpp"

#include <chrono>
#include <limits>

#include "platform/http.hpp"

namespace ovlen::account {

http::Request backend_http_request(const AccountApp& app, nlohmann::json request) {
  http::Request post;
  post.method = http::Method::post;
  post.url = app.backend_url;
  post.headers.emplace_back("Content-Type", "text/plain;charset=utf-8");
  post.body = backend_request_text(app, std::move(request));
  post.send_user_agent = false;
  post.suppress_expect = true;
  post.http_1_1 = true;
  post.deadline = app.backend_deadline;
  post.max_redirects = 10;
  // A redirect never leaves https; plain http only for an endpoint that is
  // itself plain http (a local test endpoint).
  const bool plain = app.backend_url.starts_with("http://");
  post.protocols = plain ? "http" : "https";
  post.redirect_protocols = plain ? "http,https" : "https";
  return post;
}

Result<JsonValue> post_backend(const AccountApp& app, nlohmann::json request) {
  const http::Request post = backend_http_request(app, std::move(request));
  // The reply is read whole, with no limit of its own.
  http::MemorySink body(std::numeric_limits<std::size_t>::max());
  const http::Exchange exchange = http::perform(post, body);
  switch (exchange.outcome) {
    case http::Outcome::complete:
      return read_backend_reply(body.data());
    case http::Outcome::cut_short:
    case http::Outcome::sink_failed:
      return fail(ErrorCode::server);
    default:
      return fail(ErrorCode::network);
  }
}

}  // namespace ovlen::account
