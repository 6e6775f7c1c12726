/*
 * Builds the two account.json texts from one ordered object, reads such a text back, and takes an
 * account out of an endpoint reply. account_object sets the member order that both writers share.
 * parse_account_json looks up each member in kMembers, whose index order must match account_object
 * and the targets array below. reply_member and reply_text pick the last member of a name, and
 * account_from_reply builds on them.
 */
#include "account/account.hpp"

#include <array>
#include <limits>

namespace ovlen::account {
namespace {

nlohmann::ordered_json account_object(const Account& account) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["schema"] = account.schema;
  object["email"] = account.email;
  object["name"] = account.name;
  object["token"] = account.token;
  object["method"] = account.method;
  object["created_by"] = account.created_by;
  return object;
}

// The index in this table picks the handling in parse_account_json: 0 is schema, 1 (email) is the
// only required member, and 2 to 5 fill the targets array in the same order.
constexpr std::array<std::string_view, 6> kMembers{"schema", "email", "name", "token", "method", "created_by"};

}  // namespace

std::string account_file_text(const Account& account) { return dump_json_pretty(account_object(account)); }

std::string serialize_account(const Account& account) { return dump_json(account_object(account)); }

std::string account_to_json(const Account& account) { return serialize_account(account); }

Result<Account> parse_account_json(std::string_view text) {
  Result<JsonValue> parsed = parse_json(text);
  if (!parsed) return parsed.failure();
  const JsonValue& root = *parsed;
  if (!root.is_object()) return fail("account.json: not an object");

  Account account;
  // Account defaults schema to 1 and created_by to the product name. Both are reset here, so a
  // file without them reads 0 and empty.
  account.schema = 0;
  account.created_by.clear();
  std::array<bool, kMembers.size()> seen{};
  for (const JsonMember& member : root.members) {
    // The index stays kMembers.size() when the key matches none of the six, e.g. "avatar".
    std::size_t index = kMembers.size();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (member.key == kMembers[i]) index = i;
    }
    if (index == kMembers.size()) continue;  // not ours, whatever it holds
    if (seen[index]) return fail("account.json: duplicate member " + member.key);
    seen[index] = true;

    const JsonValue& value = member.value;
    if (index == 0) {
      // A floating value is refused outright, so 1.0 fails just as 1.5 does. Values above
      // 4294967295 fail as well.
      const std::optional<std::uint64_t> schema =
          value.kind == JsonValue::Kind::floating ? std::nullopt : value.as_u64();
      if (!value.is_number() || !schema || *schema > std::numeric_limits<std::uint32_t>::max()) {
        return fail("account.json: schema is not an unsigned 32-bit integer");
      }
      account.schema = static_cast<std::uint32_t>(*schema);
      continue;
    }
    if (!value.is_string()) return fail("account.json: " + member.key + " is not a text");
    // The slots follow kMembers positions. Slot 0 is never dereferenced, because schema continued
    // above.
    std::string* targets[] = {nullptr, &account.email, &account.name, &account.token, &account.method,
                              &account.created_by};
    *targets[index] = value.text;
  }
  // Only email is required, so {"email":"a"} reads with schema 0 and the four other texts empty.
  if (!seen[1]) return fail("account.json: missing email");
  return account;
}

const JsonValue* reply_member(const JsonValue& reply, std::string_view key) {
  const JsonValue* found = nullptr;
  if (!reply.is_object()) return nullptr;
  // Scanning goes on after a match, so for {"email":"a","email":"b"} the result is "b".
  for (const JsonMember& member : reply.members) {
    if (member.key == key) found = &member.value;
  }
  return found;
}

const std::string* reply_text(const JsonValue& reply, std::string_view key) {
  const JsonValue* value = reply_member(reply, key);
  return value && value->is_string() ? &value->text : nullptr;
}

Result<Account> account_from_reply(const JsonValue& reply, std::string_view method) {
  const std::string* email = reply_text(reply, "email");
  // An empty email is treated like a missing one, since an empty email means nobody is signed in.
  if (!reply.is_object() || !email || email->empty()) return fail(ErrorCode::server);
  Account account;
  account.email = *email;
  if (const std::string* name = reply_text(reply, "name")) account.name = *name;
  if (const std::string* token = reply_text(reply, "token")) account.token = *token;
  // schema and created_by keep the Account defaults, 1 and the product name.
  account.method = std::string(method);
  return account;
}

}  // namespace ovlen::account
