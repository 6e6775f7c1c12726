// Ordered channels to the page.
//
// The page passes a channel as an argument "__CHANNEL__:<callback number>".
// The native side sends it numbered messages, {"index":<n>,"message":<value>},
// and once at the end {"end":<next index>}; the page's channel hands the
// messages over in the order of their numbers.
//
// Messages may be sent from any thread; they reach the page through the main
// loop in the order in which they were sent. A channel whose page has gone
// (the window closed, or another document loaded) drops what it is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/invoke.hpp"

namespace ovlen::shell {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
 public:
  // The channel named by the string argument `key`; fails with the
  // invalid-argument text when the key is missing or names no channel.
  static Result<Channel> from_arg(const Invocation& invocation, std::string_view key);

  Channel(Caller caller, std::uint64_t id);

  // The page's callback number.
  std::uint64_t id() const;

  // Sends one message (JSON text of any value), numbered in the order of the
  // calls. False once the channel has ended (the message is not sent).
  bool send_json(std::string message_json);
  bool send(const nlohmann::ordered_json& message);

  // Sends the end, once; later calls do nothing.
  void end();

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared by copies of this channel
};

}  // namespace ovlen::shell
