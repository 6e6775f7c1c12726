// The sign-in cancel flag: set by account_cancel_google, cleared when a Google
// sign-in starts, tested by the sign-in's loopback wait between its tries.
// Process-wide; carries only its own value (nothing is published through it).
#pragma once

#include <atomic>

namespace ovlen::account {

extern std::atomic<bool> sign_in_cancel;

}  // namespace ovlen::account
