/*
 * Builds the JSON envelopes sent back to the page, implements the one-shot Responder that delivers
 * one of them, and gives Invocation its typed argument readers and answer methods. An Invocation
 * owns its Responder, and resolve, reject and answer all reach Responder::send, which hands the
 * envelope to the sink and then drops the sink. A Responder that is destroyed or overwritten while
 * still pending sends the unanswered error envelope itself. Argument readers return Result
 * failures built by invalid_arg_text.
 */
#include "shell/invoke.hpp"

namespace ovlen::shell {

// value_json is spliced in unchecked, so it must already be one JSON value: "42" gives
// {"ok":true,"value":42}.
std::string ok_envelope(std::string_view value_json) {
  std::string text = "{\"ok\":true,\"value\":";
  text.append(value_json);
  text.push_back('}');
  return text;
}

std::string error_envelope(std::string_view error) {
  // An ordered_json keeps "ok" ahead of "error", and the library escapes quotes or control
  // characters in the error text.
  nlohmann::ordered_json envelope;
  envelope["ok"] = false;
  envelope["error"] = std::string(error);
  return dump_json(envelope);
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // A pending call held here would otherwise lose its sink unanswered, so it is rejected before
    // the other sink is taken; exceptions are swallowed because the operator is noexcept.
    if (sink_) {
      try {
        send(error_envelope(kUnansweredText));
      } catch (...) {
      }
    }
    sink_ = std::move(other.sink_);
    // Cleared explicitly because a moved-from std::function is valid but unspecified and could
    // still look pending.
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (!sink_) return;
  try {
    send(error_envelope(kUnansweredText));
  } catch (...) {
  }
}

void Responder::send(std::string envelope) {
  if (!sink_) return;
  // The sink is taken out and cleared before it runs, so a call made from inside the sink, or
  // after it throws, finds nothing pending and sends no second envelope.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(envelope));
}

void Responder::resolve_json(std::string_view value_json) {
  if (sink_) send(ok_envelope(value_json));
}

void Responder::reject(std::string_view error) {
  if (sink_) send(error_envelope(error));
}

Invocation::Invocation(std::string command, JsonValue args, std::shared_ptr<AppHandle> app,
                       std::shared_ptr<const StateRegistry> states, Responder responder)
    : command_(std::move(command)),
      args_(std::move(args)),
      app_(std::move(app)),
      states_(std::move(states)),
      responder_(std::move(responder)) {}

// Key "path", command "open" and reason "missing key" give: invalid argument `path` of command
// `open`: missing key.
std::string Invocation::invalid_arg_text(std::string_view key, std::string_view reason) const {
  std::string text = "invalid argument `";
  text.append(key).append("` of command `").append(command_).append("`: ").append(reason);
  return text;
}

std::string Invocation::missing_state_text(std::string_view field) const {
  std::string text = "state `";
  text.append(field).append("` of command `").append(command_).append("` is not managed");
  return text;
}

Result<const JsonValue*> Invocation::raw_arg(std::string_view key) const {
  const JsonValue* value = args_.find(key);
  if (!value) return fail(invalid_arg_text(key, "missing key"));
  return value;
}

Result<std::string> Invocation::string_arg(std::string_view key) const {
  auto value = raw_arg(key);
  if (!value) return value.failure();
  if (!(*value)->is_string()) return fail(invalid_arg_text(key, invalid_type_text(**value, "a string")));
  return (*value)->text;
}

Result<bool> Invocation::bool_arg(std::string_view key) const {
  auto value = raw_arg(key);
  if (!value) return value.failure();
  if (!(*value)->is_bool()) return fail(invalid_arg_text(key, invalid_type_text(**value, "a boolean")));
  return (*value)->boolean;
}

Result<std::optional<std::string>> Invocation::optional_string_arg(std::string_view key) const {
  // Looks the key up directly rather than through raw_arg, so a missing key yields none instead of
  // a failure.
  const JsonValue* value = args_.find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid_arg_text(key, invalid_type_text(*value, "a string")));
  return std::optional<std::string>(value->text);
}

Result<std::vector<std::string>> Invocation::string_list_arg(std::string_view key) const {
  auto value = raw_arg(key);
  if (!value) return value.failure();
  if (!(*value)->is_array()) return fail(invalid_arg_text(key, invalid_type_text(**value, "a sequence")));
  std::vector<std::string> items;
  items.reserve((*value)->items.size());
  for (const JsonValue& item : (*value)->items) {
    // The first non-string element fails the whole list, and the message names the list's key, not
    // the element's position.
    if (!item.is_string()) return fail(invalid_arg_text(key, invalid_type_text(item, "a string")));
    items.push_back(item.text);
  }
  return items;
}

Result<std::vector<nlohmann::ordered_json>> Invocation::json_list_arg(std::string_view key) const {
  auto value = raw_arg(key);
  if (!value) return value.failure();
  if (!(*value)->is_array()) return fail(invalid_arg_text(key, invalid_type_text(**value, "a sequence")));
  std::vector<nlohmann::ordered_json> items;
  items.reserve((*value)->items.size());
  for (const JsonValue& item : (*value)->items) items.push_back(to_ordered_json(item));
  return items;
}

Result<std::uint64_t> Invocation::u64_arg(std::string_view key) const {
  auto value = raw_arg(key);
  if (!value) return value.failure();
  auto number = (*value)->as_u64();
  if (!number) return fail(invalid_arg_text(key, invalid_type_text(**value, "a non-negative integer")));
  return *number;
}

void Invocation::resolve(const nlohmann::ordered_json& value) { responder_.resolve_json(dump_json(value)); }
void Invocation::resolve(const nlohmann::json& value) { responder_.resolve_json(dump_json(value)); }

void Invocation::answer(const Status& status) {
  if (status) {
    resolve_null();
  } else {
    reject(status.error());
  }
}

nlohmann::ordered_json to_ordered_json(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null:
      return nullptr;
    case JsonValue::Kind::boolean:
      return value.boolean;
    case JsonValue::Kind::integer:
      return value.integer;
    case JsonValue::Kind::unsigned_integer:
      return value.unsigned_integer;
    case JsonValue::Kind::floating:
      return value.floating;
    case JsonValue::Kind::string:
      return value.text;
    case JsonValue::Kind::array: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const JsonValue& item : value.items) array.push_back(to_ordered_json(item));
      return array;
    }
    case JsonValue::Kind::object: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      // Assigning by key makes a repeated key overwrite the earlier value in its first position:
      // members a:1, b:2, a:3 become {"a":3,"b":2}.
      for (const JsonMember& member : value.members) object[member.key] = to_ordered_json(member.value);
      return object;
    }
  }
  return nullptr;
}

}  // namespace ovlen::shell
