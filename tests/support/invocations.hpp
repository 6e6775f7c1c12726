// Invocations for tests of commands: a responder that records its envelope and
// lets the test wait for it, and an application handle that records requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "shell/invoke.hpp"

namespace ovlen::test {

// What a call was answered with.
class Answer {
 public:
  void put(std::string envelope) {
    std::lock_guard lock(lock_);
    envelopes_.push_back(std::move(envelope));
    cv_.notify_all();
  }

  // The first envelope, waiting up to `limit` for it; none when none came.
  std::optional<std::string> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(lock_);
    if (!cv_.wait_for(lock, limit, [&] { return !envelopes_.empty(); })) return std::nullopt;
    return envelopes_.front();
  }

  std::size_t count() {
    std::lock_guard lock(lock_);
    return envelopes_.size();
  }

  bool answered() { return count() > 0; }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<std::string> envelopes_;
};

class FakeApp final : public shell::AppHandle {
 public:
  const std::string& identifier() const override { return identifier_; }
  // Under a device, so no command can ever create or fill it.
  Result<std::string> app_data_dir() const override { return std::string("/dev/null/app-data"); }
  void emit(std::string event, std::string payload_json) override {
    std::lock_guard lock(lock_);
    events.emplace_back(std::move(event), std::move(payload_json));
  }
  void set_focus(std::string label) override {
    std::lock_guard lock(lock_);
    focused.push_back(std::move(label));
  }

  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> focused;

 private:
  std::string identifier_ = "ruz.ozizuveraror.azo";
  std::mutex lock_;
};

// An invocation of `command` with the JSON text `args` whose answer lands in
// `answer`.
inline shell::Invocation make_invocation(const std::string& command, const std::string& args,
                                         const std::shared_ptr<Answer>& answer,
                                         std::shared_ptr<const shell::StateRegistry> states = nullptr,
                                         std::shared_ptr<shell::AppHandle> app = std::make_shared<FakeApp>()) {
  auto parsed = parse_json(args);
  shell::Responder responder([answer](std::string envelope) { answer->put(std::move(envelope)); });
  return shell::Invocation(command, parsed ? std::move(*parsed) : JsonValue{}, std::move(app), std::move(states),
                           std::move(responder));
}

inline std::string ok(const std::string& value_json) { return shell::ok_envelope(value_json); }
inline std::string err(const std::string& text) { return shell::error_envelope(text); }

}  // namespace ovlen::test
