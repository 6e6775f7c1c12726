// The texts of the endpoint exchange: the request as sent and the reading of
// the reply body.
#include "account/account.hpp"
#include "account/backend.hpp"

namespace ovlen::account {

// Only members the request lacks are added, so a request's own "app", "platform" or "version" is
// sent as given. A request that is not an object, such as an array or a string, gets no client
// information and is written as it is.
nlohmann::json client_info(const AccountApp& app) {
  nlohmann::json info = nlohmann::json::object();
  info["app"] = std::string(kProductName);
  info["platform"] = "windows";
  info["version"] = app.version;
  return info;
}

std::string backend_request_text(const AccountApp& app, nlohmann::json request) {
  if (request.is_object()) {
    const nlohmann::json info = client_info(app);
    for (const char* key : {"app", "platform", "version"}) {
      if (!request.contains(key)) request[key] = info.at(key);
    }
  }
  return dump_json(request);
}

// Only a boolean true "ok" succeeds: "ok":"true" or "ok":1 falls through to the "error" text. A
// body that does not parse, or has neither member, answers "server".
Result<JsonValue> read_backend_reply(std::string_view body) {
  Result<JsonValue> reply = parse_json(body);
  if (!reply) return fail(ErrorCode::server);
  const JsonValue* ok = reply_member(*reply, "ok");
  if (ok && ok->is_bool() && ok->boolean) return std::move(*reply);
  if (const std::string* error = reply_text(*reply, "error")) return fail(*error);
  return fail(ErrorCode::server);
}

}  // namespace ovlen::account
