#include "lib/dispatch.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <utility>

#include "lib/commands.hpp"
#include "shell/runtime.hpp"

namespace ovlen {
namespace {

using enum CommandMode;

// Adding a command is adding its row, at its place by name length.
constexpr CommandRow kCommands[] = {
    {"hub_load", task, commands::hub_load},
    {"hub_open", inline_call, commands::hub_open},
    {"open_link", inline_call, commands::open_link},
    {"hub_rescan", inline_call, commands::hub_rescan},
    {"hub_reveal", inline_call, commands::hub_reveal},
    {"hub_manual", inline_call, commands::hub_manual},
    {"report_bug", task, commands::report_bug},
    {"hub_install", task, commands::hub_install},
    {"account_load", inline_call, commands::account_load},
    {"account_ping", task, commands::account_ping},
    {"hub_uninstall", task, commands::hub_uninstall},
    {"account_logout", inline_call, commands::account_logout},
    {"account_profile", task, commands::account_profile},
    {"account_send_code", task, commands::account_send_code},
    {"account_verify_code", task, commands::account_verify_code},
    {"account_google_login", task, commands::account_google_login},
    {"account_cancel_google", inline_call, commands::account_cancel_google},
};

constexpr bool ordered_by_length() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i) {
    if (kCommands[i].name.size() < kCommands[i - 1].name.size()) return false;
  }
  return true;
}
static_assert(ordered_by_length(), "command rows must be ordered by name length");

constexpr std::size_t kLongestName = std::end(kCommands)[-1].name.size();

// For each name length, the rows of that length: [begin, end).
struct RowRange {
  std::uint8_t begin = 0;
  std::uint8_t end = 0;
};

constexpr std::array<RowRange, kLongestName + 1> kRowsByLength = [] {
  std::array<RowRange, kLongestName + 1> ranges{};
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    RowRange& range = ranges[kCommands[i].name.size()];
    if (range.begin == range.end) range.begin = static_cast<std::uint8_t>(i);
    range.end = static_cast<std::uint8_t>(i + 1);
  }
  return ranges;
}();

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

const CommandRow* match_command(std::string_view name) {
  if (name.size() > kLongestName) return nullptr;
  const RowRange range = kRowsByLength[name.size()];
  for (std::size_t i = range.begin; i < range.end; ++i) {
    if (kCommands[i].name == name) return &kCommands[i];
  }
  return nullptr;
}

bool dispatch_command(shell::Invocation& invocation) {
  const CommandRow* row = match_command(invocation.command());
  if (!row) return false;
  if (row->mode == inline_call) {
    // The border of an inline command: a fault still answers the page.
    try {
      row->handler(invocation);
    } catch (...) {
      invocation.reject(shell::internal_fault_text(std::current_exception()));
    }
    return true;
  }
  // The task reads the keys itself; the dispatcher neither waits for it nor
  // keeps a handle to it.
  shell::spawn_command(std::move(invocation), row->handler);
  return true;
}

}  // namespace ovlen
