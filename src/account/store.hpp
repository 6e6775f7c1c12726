// account.json and online.json in the account folder, which the maker's
// programs share. Nothing is kept in memory: every call works the folder out
// (creating it when missing), touches the file and returns.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "account/account.hpp"
#include "account/account_app.hpp"
#include "platform/result.hpp"

namespace ovlen::account {

// $APPDATA/DuvazorErazo, else the shell's application data folder; created
// with its parents (the last level 0700 when it is made here). The error texts
// are the two folder sentences.
Result<std::string> account_dir(const AccountApp& app);
Result<std::string> account_file_path(const AccountApp& app);

// The saved account, or none for any problem (no file, unreadable, empty email).
std::optional<Account> load_account(const AccountApp& app);

// Writes account.json (0600, through a temporary file and a rename, so the old
// file stays whole when the write fails), then the marker as verified now.
Status save_account(const AccountApp& app, const Account& account);

// Deletes account.json when it exists; online.json stays.
Status remove_account(const AccountApp& app);

// online.json: {"email":...,"verified_at":<ms since 1970 or 0>}.
std::string online_marker_text(std::string_view email, std::uint64_t verified_at);
// Milliseconds since 1970 of a wall-clock time; 0 before 1970.
std::uint64_t marker_millis(std::chrono::system_clock::time_point now);
// Writes online.json beside account.json; reports nothing.
void write_online_marker(const AccountApp& app, std::string_view email, bool verified);

}  // namespace ovlen::account
