// A local account web endpoint for tests, with state: e-mailed codes with a
// cool-down, their checks (wrong, expired, too many tries), the exchange of a
// consent code for an account (the consent page is served here too), tokens
// that a ping confirms until they are forgotten, and a record of every
// request. A script can replace every answer (any status, HTML, a body cut
// short, a delay, a redirect).
//
// FakeBrowser stands in for the browser that the sign-in opens: it follows the
// authorisation address to the consent page and then calls the loopback
// redirect, faithfully or with a fault.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/http_server.hpp"

namespace ovlen::test {

class AccountEndpoint {
 public:
  AccountEndpoint();

  std::string url() const { return server_.url("/api"); }
  std::string auth_url() const { return server_.url("/o/oauth2/v2/auth"); }
  HttpServer& server() { return server_; }

  // Every later request to the endpoint gets `reply` (the consent page too).
  void script(Reply reply);
  void clear_script();

  // The last code e-mailed to the address, or empty.
  std::string mailed_code(const std::string& email) const;
  void end_cooldown(const std::string& email);
  void expire_code(const std::string& email);
  // A ping with this address's token answers "unknown" from now on.
  void forget_user(const std::string& email);
  // The consent page refuses (redirect with error=access_denied).
  void refuse_consent(bool refuse);

  // The parsed bodies of the requests with this action, in order.
  std::vector<nlohmann::json> received(std::string_view action) const;
  // The raw requests to the endpoint address.
  std::vector<RecordedRequest> raw_requests() const;

  std::string google_email = "google.user@example.com";

 private:
  Reply answer(const RecordedRequest& request);
  Reply consent(const RecordedRequest& request);
  Reply api(const std::string& body);

  struct Code {
    std::string code;
    int tries = 0;
    bool expired = false;
    bool cooling = true;
  };
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
  };

  mutable std::mutex mutex_;
  std::optional<Reply> script_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> tokens_;  // email -> token
  std::map<std::string, Grant> grants_;        // consent code -> its request
  std::vector<nlohmann::json> bodies_;
  bool refuse_ = false;
  unsigned serial_ = 0;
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
