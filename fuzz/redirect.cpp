// The sign-in listener's reading of one request: request_target, query_param
// and judge_redirect. The first input byte gives the length (0 to 7) of the
// expected state, taken from the bytes after it; the rest is the request.
//  - The target is one white-space-free piece of the request (as read, with
//    invalid UTF-8 replaced).
//  - A request ends the wait only when its target has a non-empty query; the
//    code it gives comes with the expected state, no error, and from a "code="
//    pair of that query (verbatim when the query has no escapes); a refusal is
//    "cancelled" or "google_failed".
//  - query_param gives valid UTF-8 no longer than the query.
#include <cstdint>

#include "account/redirect.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using namespace ovlen::account;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t state_size = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view state = ovlen::fuzz::as_text(data + 1, state_size);
  const std::string_view request = ovlen::fuzz::as_text(data + 1 + state_size, size - 1 - state_size);

  for (const std::string_view name : {"code", "state"}) {
    const auto value = query_param(request, name);
    if (value) check(ovlen::is_valid_utf8(*value) && value->size() <= request.size(), "a parameter is decoded text");
  }

  const std::string target = request_target(request);
  const std::string as_read = ovlen::utf8_lossy(request);
  check(as_read.find(target) != std::string::npos, "the target is part of the request");
  check(target.find_first_of(" \t\r\n") == std::string::npos, "the target holds no white space");

  const RedirectVerdict verdict = judge_redirect(request, state);
  const std::size_t question = target.find('?');
  const bool has_query = question != std::string::npos && question + 1 < target.size();
  check(verdict.ends_wait == has_query, "only a request with a query ends the wait");
  if (!verdict.ends_wait) return 0;
  const std::string_view query = std::string_view(target).substr(question + 1);
  if (!verdict.result) {
    const std::string& error = verdict.result.error();
    check(error == error_text(ovlen::ErrorCode::cancelled) || error == error_text(ovlen::ErrorCode::google_failed), "a refusal is cancelled or google_failed");
    return 0;
  }
  const std::string& code = *verdict.result;
  check(!query_param(query, "error"), "no code alongside an error");
  check(query_param(query, "state") == std::optional<std::string>(state), "the code comes with the expected state");
  check(query_param(query, "code") == std::optional<std::string>(code), "the code is the query's code");
  check(query.find("code=") != std::string_view::npos && code.size() <= query.size(), "the code is in the query");
  if (query.find_first_of("%+") == std::string_view::npos)
    check(query.find("code=" + code) != std::string_view::npos, "an unescaped code is in the request verbatim");
  return 0;
}
