// The command dispatcher: the program's one command hook. It matches the
// command name against the 17 commands of the page, answers the synchronous
// ones before it returns and starts the others as tasks on the runtime.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "shell/invoke.hpp"

namespace ovlen {

// Set by account_cancel_google, cleared when a Google sign-in starts, tested by
// the sign-in's loopback wait. Process-wide; carries only its own value.
extern std::atomic<bool> sign_in_cancel;

enum class Command {
  hub_load,
  hub_open,
  open_link,
  hub_rescan,
  hub_reveal,
  hub_manual,
  report_bug,
  hub_install,
  account_load,
  account_ping,
  hub_uninstall,
  account_logout,
  account_profile,
  account_send_code,
  account_verify_code,
  account_google_login,
  account_cancel_google,
};

// The command of exactly this name (bytes, case-sensitive), or none.
// Allocates nothing.
std::optional<Command> match_command(std::string_view name);

// Whether the command runs as a task (otherwise it is answered inline).
bool runs_as_task(Command command);

// The text with which a command answers while the part of the program that
// does its work is not built yet.
inline constexpr std::string_view kNotAvailable = "not_available";

// True when the name is one of the 17 commands: the invocation has then been
// answered or handed to a task. False leaves it unanswered for the shell.
bool dispatch_command(shell::Invocation& invocation);

}  // namespace ovlen
