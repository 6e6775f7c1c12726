// The command dispatcher: the program's one command hook. One table of rows
// {name, inline or task, handler} holds the page's commands; the name match,
// whether a command runs as a task, and the dispatch all come from it.
#pragma once

#include <span>
#include <string_view>

#include "shell/invoke.hpp"

namespace ovlen {

enum class CommandMode {
  inline_call,  // answered on the main thread before dispatch_command returns
  task,         // started on the runtime; the handler reads its keys there
};

using CommandHandler = void (*)(shell::Invocation&);

struct CommandRow {
  std::string_view name;
  CommandMode mode;
  CommandHandler handler;
};

// Every command, ordered by name length (rows of one length in match order).
std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte (case-sensitive), or nullptr.
// One branch on the length, then only the names of that length are compared.
// Allocates nothing.
const CommandRow* match_command(std::string_view name);

// Whether the command runs as a task (otherwise it is answered inline).
inline bool runs_as_task(const CommandRow& row) { return row.mode == CommandMode::task; }

// True when the name is one of the table's commands: the invocation has then
// been answered or handed to a task. False leaves it unanswered for the shell.
bool dispatch_command(shell::Invocation& invocation);

}  // namespace ovlen
