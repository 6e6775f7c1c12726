// parse_account_json on any text (the account.json the maker's programs
// share, which any of them or the user may have written).
//  - An accepted account has its "email"; its texts are valid UTF-8.
//  - What account_file_text and serialize_account write of it reads back as
//    the same account.
#include <cstdint>

#include "account/account.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using namespace ovlen::account;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto account = parse_account_json(ovlen::fuzz::as_text(data, size));
  if (!account) return 0;
  for (const std::string* text : {&account->email, &account->name, &account->token, &account->method,
                                  &account->created_by})
    check(ovlen::is_valid_utf8(*text), "account texts are valid UTF-8");
  const auto from_file = parse_account_json(account_file_text(*account));
  check(from_file && *from_file == *account, "account.json form reads back the same");
  const auto from_compact = parse_account_json(serialize_account(*account));
  check(from_compact && *from_compact == *account, "compact form reads back the same");
  return 0;
}
