#include "shell/channel.hpp"

#include <charconv>
#include <deque>
#include <mutex>

namespace ovlen::shell {

struct Channel::State {
  Caller caller;
  std::uint64_t id = 0;
  std::mutex lock;
  std::uint64_t next_index = 0;
  bool ended = false;
  bool flush_scheduled = false;
  std::deque<std::string> queue;  // payloads not yet handed to the page
};

namespace {

// On the main loop: hands every queued payload to the page, in order.
void flush(const std::shared_ptr<Channel::State>& state);

}  // namespace

Result<Channel> Channel::from_arg(const Invocation& invocation, std::string_view key) {
  auto text = invocation.string_arg(key);
  if (!text) return text.failure();
  std::string_view value = *text;
  std::uint64_t id = 0;
  if (value.starts_with(kChannelPrefix)) {
    std::string_view number = value.substr(kChannelPrefix.size());
    const char* end = number.data() + number.size();
    auto [at, error] = std::from_chars(number.data(), end, id);
    if (!number.empty() && error == std::errc() && at == end) return Channel(invocation.caller(), id);
  }
  return fail(invocation.invalid_arg_text(key, "expected a channel \"" + std::string(kChannelPrefix) +
                                                   "<number>\", found the string \"" + *text + "\""));
}

Channel::Channel(Caller caller, std::uint64_t id) : state_(std::make_shared<State>()) {
  state_->caller = std::move(caller);
  state_->id = id;
}

std::uint64_t Channel::id() const { return state_->id; }

namespace {

// Queues a payload built from the next index; schedules a flush when none is
// pending. False when the channel has ended.
template <class Build>
bool enqueue(const std::shared_ptr<Channel::State>& state, bool last, Build build) {
  bool schedule = false;
  {
    std::lock_guard guard(state->lock);
    if (state->ended) return false;
    state->queue.push_back(build(state->next_index));
    if (last) {
      state->ended = true;
    } else {
      ++state->next_index;
    }
    schedule = !state->flush_scheduled;
    state->flush_scheduled = true;
  }
  if (schedule) {
    // Without a page to call back there is nothing to flush to.
    if (std::shared_ptr<PageCallbacks> page = state->caller.callbacks.lock()) page->post([state] { flush(state); });
  }
  return true;
}

void flush(const std::shared_ptr<Channel::State>& state) {
  std::deque<std::string> batch;
  {
    std::lock_guard guard(state->lock);
    batch.swap(state->queue);
    state->flush_scheduled = false;
  }
  std::shared_ptr<PageCallbacks> page = state->caller.callbacks.lock();
  if (!page) return;  // the application is gone
  for (const std::string& payload : batch) page->call_back(state->caller.page, state->id, payload);
}

}  // namespace

bool Channel::send_json(std::string message_json) {
  return enqueue(state_, false, [&](std::uint64_t index) {
    return "{\"index\":" + std::to_string(index) + ",\"message\":" + message_json + "}";
  });
}

bool Channel::send(const nlohmann::ordered_json& message) { return send_json(dump_json(message)); }

void Channel::end() {
  enqueue(state_, true, [](std::uint64_t next) { return "{\"end\":" + std::to_string(next) + "}"; });
}

}  // namespace ovlen::shell
