/*
 * Defines the process-wide cancel flag, starting cleared so no sign-in begins cancelled.
 */
#include "account/sign_in_cancel.hpp"

namespace ovlen::account {

std::atomic<bool> sign_in_cancel{false};

}  // namespace ovlen::account
