// read_backend_reply on any body the account endpoint (or whatever answers in
// its place) may send.
//  - An accepted reply is an object whose last "ok" is the literal true.
//  - A refusal is "server", or the text of the reply's "error" passed on
//    unchanged (valid UTF-8, as it goes to the page).
//  - The account of an accepted sign-in reply has a non-empty email and reads
//    back the same from the account.json form.
#include <cstdint>

#include "account/account.hpp"
#include "account/backend.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using namespace ovlen::account;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = ovlen::fuzz::as_text(data, size);
  const auto reply = read_backend_reply(body);
  if (!reply) {
    const std::string& error = reply.error();
    check(ovlen::is_valid_utf8(error), "the error text is valid UTF-8");
    if (error == error_text(ovlen::ErrorCode::server)) return 0;
    const auto parsed = ovlen::parse_json(body);
    check(parsed && reply_text(*parsed, "error") && *reply_text(*parsed, "error") == error,
          "an endpoint error text is the reply's own");
    return 0;
  }
  check(reply->is_object(), "an accepted reply is an object");
  const ovlen::JsonValue* ok = reply_member(*reply, "ok");
  check(ok && ok->is_bool() && ok->boolean, "an accepted reply says ok: true");
  const auto account = account_from_reply(*reply, "email");
  if (!account) {
    check(account.error() == error_text(ovlen::ErrorCode::server), "an unusable sign-in reply is a server failure");
    return 0;
  }
  check(!account->email.empty() && account->email == *reply_text(*reply, "email"), "the account has the reply's email");
  const auto again = parse_account_json(account_file_text(*account));
  check(again && *again == *account, "the saved form of the reply's account reads back the same");
  return 0;
}
