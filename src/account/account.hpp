// The signed-in user and its two JSON forms: the indented text of
// account.json and the compact text answered to the page. The member order is
// fixed and shared with the maker's other programs, which read the same file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/error_code.hpp"

namespace ovlen::account {

inline constexpr std::string_view kProductName = "Ovlen Hub";

struct Account {
  std::uint32_t schema = 1;
  std::string email;  // empty: nobody is signed in
  std::string name;
  std::string token;
  std::string method;  // "google" or "email"
  std::string created_by{kProductName};

  bool operator==(const Account&) const = default;
};

// account.json: two-space indent, one member a line, no final line break.
std::string account_file_text(const Account& account);
// The compact form, no white space at all.
std::string serialize_account(const Account& account);
// The answer of the sign-in commands.
std::string account_to_json(const Account& account);

// Reads an account.json text. Members in any order; "email" required; a
// missing "schema" reads 0 and a missing text member reads empty; unknown
// members skipped; one of the six members twice, a wrong kind, a BOM or
// anything but white space after the value makes the text unreadable.
Result<Account> parse_account_json(std::string_view text);

// The member `key` of an endpoint reply: the last one of that name, as a
// reader that keeps one value per key sees it; nullptr when absent.
const JsonValue* reply_member(const JsonValue& reply, std::string_view key);
// The same member when it is a text, else nullptr.
const std::string* reply_text(const JsonValue& reply, std::string_view key);

// The account of a good sign-in reply of the endpoint: its "email" (a
// non-empty text, else "server"), "name" and "token" when they are texts.
Result<Account> account_from_reply(const JsonValue& reply, std::string_view method);

}  // namespace ovlen::account
