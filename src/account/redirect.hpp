// The loopback half of the Google sign-in: a listener on 127.0.0.1 at a port
// the system chooses, polled until the browser's redirect arrives, a cancel
// is asked for or the time runs out.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_app.hpp"
#include "account/sign_in_cancel.hpp"
#include "platform/loopback.hpp"
#include "platform/result.hpp"
#include "platform/error_code.hpp"

namespace ovlen::account {

// The answer to a request without a query (64 bytes).
inline constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The page the browser shows once the redirect has been caught (477 bytes).
extern const std::string_view kSignedInPage;
// Its head and the page.
std::string signed_in_reply();

// The listening socket on 127.0.0.1; closed when the object dies.
using Listener = LoopbackListener;

// Binds 127.0.0.1:0 and listens. Fails with "google_failed".
Result<Listener> bind_loopback_listener();

// Waits for the redirect and answers the browser; gives the authorisation
// code, or "cancelled", "timeout", "google_failed". Closes the listener at
// every end. Blocks for up to `limits.deadline`.
Result<std::string> wait_for_redirect(Listener listener, std::string expected_state,
                                      const std::atomic<bool>& cancel = sign_in_cancel, WaitLimits limits = {});

// The target of a request (its second piece between white space), or empty.
std::string request_target(std::string_view request_bytes);

// The decoded value of the first decodable pair named exactly `name`.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// What one request ends in: nothing (the 404 answer; the wait goes on), or
// the code or error text once the signed-in page has been sent.
struct RedirectVerdict {
  bool ends_wait = false;
  Result<std::string> result = fail(ErrorCode::google_failed);
};
RedirectVerdict judge_redirect(std::string_view request_bytes, std::string_view expected_state);

}  // namespace ovlen::account
