#include "account/redirect.hpp"

#include <utility>

#include "platform/utf8.hpp"

namespace ovlen::account {

const std::string_view kSignedInPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ovlen Hub</title></head>"
    "<body style=\"font-family:-apple-system,Segoe UI,sans-serif;background:#111;color:#eee;display:flex;"
    "align-items:center;justify-content:center;height:100vh;margin:0\"><div style=\"text-align:center\">"
    "<h2>\u2713 Ovlen Hub</h2><p>\u0110\u0103ng nh\u1eadp xong, b\u1ea1n c\u00f3 th\u1ec3 \u0111\u00f3ng tab n\u00e0y "
    "v\u00e0 quay l\u1ea1i app.</p><p style=\"color:#888\">Signed in. You can close this tab and return to the "
    "app.</p></div></body></html>";

// Content-Length is the page's size in bytes, its multi-byte UTF-8 included, because string_view
// counts bytes.
std::string signed_in_reply() {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  reply += std::to_string(kSignedInPage.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += kSignedInPage;
  return reply;
}

// Port 0 lets the system choose the port. A bind failure of any kind becomes google_failed, and
// its own reason is dropped.
Result<Listener> bind_loopback_listener() {
  Result<Listener> listener = LoopbackListener::bind(0);
  if (!listener) return fail(ErrorCode::google_failed);
  return listener;
}

namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A "%" with two hex digits becomes that byte and "+" becomes a space, so "a%2Bb+c" gives "a+b c".
// A "%" too near the end stays as it is. A bad hex digit, or a result that is not UTF-8, gives
// none.
std::optional<std::string> decode_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char ch = raw[i];
    if (ch == '%' && i + 2 < raw.size()) {
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (ch == '+') {
      out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace

// Pieces are split at any Unicode white space. For "GET /?code=x HTTP/1.1" the pieces are the
// method, the target and the version, so the answer is "/?code=x".
std::string request_target(std::string_view request_bytes) {
  const std::string text = utf8_lossy(request_bytes);
  std::size_t i = 0;
  int piece = 0;
  bool in_piece = false;
  std::size_t start = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::size_t space = white_space_at(text, i);
    const bool white = space > 0;
    i += white ? space : 1;  // a piece starts and ends only at a whole character
    if (!white && !in_piece) {
      in_piece = true;
      start = at;
      ++piece;
    } else if (white && in_piece) {
      in_piece = false;
      if (piece == 2) return text.substr(start, at - start);
    }
  }
  if (in_piece && piece == 2) return text.substr(start);
  return {};
}

// A pair without "=", or one whose value does not decode, is passed over. So for
// "state=%ZZ&state=b" the state is "b".
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      if (std::optional<std::string> value = decode_value(pair.substr(eq + 1))) return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

// The checks run in order: an "error" pair means cancelled before the state is looked at, and a
// missing or different state fails. A matching state with no code still ends the wait, with the
// default google_failed.
RedirectVerdict judge_redirect(std::string_view request_bytes, std::string_view expected_state) {
  const std::string target = request_target(request_bytes);
  const std::size_t question = target.find('?');
  if (question == std::string::npos || question + 1 == target.size()) return {};
  const std::string_view query = std::string_view(target).substr(question + 1);
  RedirectVerdict verdict;
  verdict.ends_wait = true;
  if (query_param(query, "error")) {
    verdict.result = fail(ErrorCode::cancelled);
  } else if (std::optional<std::string> state = query_param(query, "state"); !state || *state != expected_state) {
    verdict.result = fail(ErrorCode::google_failed);
  } else if (std::optional<std::string> code = query_param(query, "code")) {
    verdict.result = std::move(*code);
  }
  return verdict;
}

Result<std::string> wait_for_redirect(Listener listener, std::string expected_state, const std::atomic<bool>& cancel,
                                      WaitLimits limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  const std::string page_reply = signed_in_reply();

  while (true) {
    if (cancel.load()) return fail(ErrorCode::cancelled);
    if (std::chrono::steady_clock::now() > deadline) return fail(ErrorCode::timeout);

    Result<std::optional<LoopbackConnection>> accepted = listener.accept(limits.poll);
    // A failed accept ends the wait. An empty result is a poll that timed out, and the loop goes
    // round again.
    if (!accepted) return fail(ErrorCode::google_failed);
    if (!*accepted) continue;
    LoopbackConnection& connection = **accepted;
    // Only this computer's loopback address may hand the code over.
    if (connection.peer_address() != "127.0.0.1") continue;

    const std::string request = connection.read_some(8192, limits.read_limit);
    RedirectVerdict verdict = judge_redirect(request, expected_state);
    if (!verdict.ends_wait) {
      (void)connection.write(kNotFoundReply);
      continue;
    }
    (void)connection.write(page_reply);
    // Write failures are ignored: the code or error is returned whether or not the browser got its
    // page.
    return std::move(verdict.result);
  }
}

}  // namespace ovlen::account
