// A local account web endpoint for tests: the local services' account
// endpoint (e-mailed codes with a cool-down and their checks, the consent page
// and the exchange of its code, tokens that a ping confirms until they are
// forgotten, a record of every request) on the tests' HTTP server. A script
// can replace every answer (any status, HTML, a body cut short, a delay, a
// redirect).
//
// FakeBrowser stands in for the browser that the sign-in opens: it follows the
// authorisation address to the consent page and then calls the loopback
// redirect, faithfully or with a fault.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "local_services/account_service.hpp"
#include "support/http_server.hpp"

namespace ovlen::test {

class AccountEndpoint {
  // The endpoint's state and answers; declared first, since google_email
  // below refers into it.
  local::AccountService service_;

 public:
  AccountEndpoint();

  std::string url() const { return server_.url("/api"); }
  std::string auth_url() const { return server_.url("/o/oauth2/v2/auth"); }
  HttpServer& server() { return server_; }

  // Every later request to the endpoint gets `reply` (the consent page too).
  void script(Reply reply);
  void clear_script();

  // The last code e-mailed to the address, or empty.
  std::string mailed_code(const std::string& email) const { return service_.mailed_code(email); }
  void end_cooldown(const std::string& email) { service_.end_cooldown(email); }
  void expire_code(const std::string& email) { service_.expire_code(email); }
  // A ping with this address's token answers "unknown" from now on.
  void forget_user(const std::string& email) { service_.forget_user(email); }
  // The consent page refuses (redirect with error=access_denied).
  void refuse_consent(bool refuse) { service_.refuse_consent(refuse); }

  // The parsed bodies of the requests with this action, in order.
  std::vector<nlohmann::json> received(std::string_view action) const { return service_.received(action); }
  // The raw requests to the endpoint address.
  std::vector<RecordedRequest> raw_requests() const;

  // The account that a completed consent signs in.
  std::string& google_email = service_.google_email;

 private:
  Reply answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::optional<Reply> script_;
  HttpServer server_;
};

class FakeBrowser {
 public:
  enum class Mode { follow, wrong_state, no_code, ignore };
  explicit FakeBrowser(Mode mode = Mode::follow) : mode_(mode) {}
  ~FakeBrowser();

  // Opens the address on a thread of its own, as a browser would; never fails.
  void open(std::string_view url);
  // Waits until the browser's visit has ended; what the loopback answered.
  std::string loopback_reply();
  std::vector<std::string> opened() const;

 private:
  void visit(std::string url);
  Mode mode_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::thread> visits_;
  std::string reply_;
};

// One GET over a plain socket to an "http://127.0.0.1:<port>/..." address:
// the whole answer, head included; empty when the connection fails.
std::string raw_get(std::string_view url);

}  // namespace ovlen::test
