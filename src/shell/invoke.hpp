// One call of the page: the command name, its argument object, the calling
// application, the shared state and a one-shot responder.
//
// A responder answers exactly once. It may be used and destroyed on any thread;
// the answer is delivered on the main loop. A responder that is destroyed
// without having answered rejects the call, so no call of the page is ever
// left pending.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/state.hpp"

namespace ovlen::shell {

// The envelope texts that travel back to the page.
std::string ok_envelope(std::string_view value_json);
std::string error_envelope(std::string_view error);

// The text of a call that ended without an answer.
inline constexpr std::string_view kUnansweredText = "the command ended without an answer";

class Responder {
 public:
  // Receives the envelope text; called at most once, from any thread.
  using Sink = std::function<void(std::string envelope)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // False once an answer has been given (or for a moved-from responder).
  bool pending() const { return static_cast<bool>(sink_); }

  void resolve_json(std::string_view value_json);
  void reject(std::string_view error);

 private:
  void send(std::string envelope);
  Sink sink_;
};

// The page that made a call, as far as callbacks to it are concerned.
class PageCallbacks {
 public:
  virtual ~PageCallbacks() = default;
  // Main thread: runs the numbered callback `id` of page `page` with the JSON
  // text; does nothing when that page is no longer shown.
  virtual void call_back(std::uint64_t page, std::uint64_t id, const std::string& payload_json) = 0;
  // Runs `fn` on the main thread (at once when called there); any thread.
  virtual void post(std::function<void()> fn) = 0;
};

struct Caller {
  std::weak_ptr<PageCallbacks> callbacks;  // empty: no page to call back
  std::uint64_t page = 0;                   // the calling document
};

class Invocation {
 public:
  Invocation(std::string command, JsonValue args, std::shared_ptr<AppHandle> app,
             std::shared_ptr<const StateRegistry> states, Responder responder);
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;

  const std::string& command() const { return command_; }
  const JsonValue& args() const { return args_; }

  // The calling application; always available.
  AppHandle& app() const { return *app_; }
  std::shared_ptr<AppHandle> app_ptr() const { return app_; }

  // The shared value of type T; `field` names it in the missing-state text.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view field) const {
    std::shared_ptr<T> value = states_ ? states_->get<T>() : nullptr;
    if (!value) return fail(missing_state_text(field));
    return value;
  }

  // Argument readers. A missing key or a value of another JSON type fails with
  // the invalid-argument text, which names the key, the command and the reason.
  Result<std::string> string_arg(std::string_view key) const;
  Result<bool> bool_arg(std::string_view key) const;
  // A missing key or null gives none.
  Result<std::optional<std::string>> optional_string_arg(std::string_view key) const;
  Result<std::vector<std::string>> string_list_arg(std::string_view key) const;
  // Elements of any kind, handed on unchanged (object members keep their order).
  Result<std::vector<nlohmann::ordered_json>> json_list_arg(std::string_view key) const;
  // A non-negative integer.
  Result<std::uint64_t> u64_arg(std::string_view key) const;
  // The raw value of a key, or the missing-key failure.
  Result<const JsonValue*> raw_arg(std::string_view key) const;

  std::string invalid_arg_text(std::string_view key, std::string_view reason) const;
  std::string missing_state_text(std::string_view field) const;

  // Answers; each invocation answers once (later answers are ignored).
  bool pending() const { return responder_.pending(); }
  void resolve_json(std::string_view value_json) { responder_.resolve_json(value_json); }
  void resolve(const nlohmann::ordered_json& value);
  void resolve(const nlohmann::json& value);
  void resolve_null() { responder_.resolve_json("null"); }
  void reject(std::string_view error) { responder_.reject(error); }
  // null or the error text.
  void answer(const Status& status);

  Responder take_responder() { return std::move(responder_); }

  // The calling page (for channels); none unless the bridge set it.
  const Caller& caller() const { return caller_; }
  void set_caller(Caller caller) { caller_ = std::move(caller); }

 private:
  std::string command_;
  JsonValue args_;
  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<const StateRegistry> states_;
  Responder responder_;
  Caller caller_;
};

// Converts a raw JSON tree; repeated object keys keep the last value.
nlohmann::ordered_json to_ordered_json(const JsonValue& value);

}  // namespace ovlen::shell
