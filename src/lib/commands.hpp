// The handlers of the command table (lib/dispatch.cpp). Each reads its keys in
// order through a KeyReader, does its work and answers the invocation once.
// Inline handlers run on the main thread; task handlers on the runtime.
#pragma once

#include "account/account_app.hpp"
#include "shell/invoke.hpp"

namespace ovlen::commands {

// The hub and links (lib/hub_commands.cpp).
void hub_load(shell::Invocation& invocation);
void hub_open(shell::Invocation& invocation);
void open_link(shell::Invocation& invocation);
void hub_rescan(shell::Invocation& invocation);
void hub_reveal(shell::Invocation& invocation);
void hub_manual(shell::Invocation& invocation);
void hub_install(shell::Invocation& invocation);
void hub_uninstall(shell::Invocation& invocation);

// The account and bug reports (lib/account_commands.cpp).
void report_bug(shell::Invocation& invocation);
void account_load(shell::Invocation& invocation);
void account_ping(shell::Invocation& invocation);
void account_logout(shell::Invocation& invocation);
void account_profile(shell::Invocation& invocation);
void account_send_code(shell::Invocation& invocation);
void account_verify_code(shell::Invocation& invocation);
void account_google_login(shell::Invocation& invocation);
void account_cancel_google(shell::Invocation& invocation);

// The browser sign-in of `account_google_login` with a prepared account app:
// the wait for the browser runs on the pool for blocking jobs without holding
// the calling worker, and `invocation` is answered once the sign-in has ended.
void start_google_login(shell::Invocation& invocation, account::AccountApp app, bool consent);

}  // namespace ovlen::commands
