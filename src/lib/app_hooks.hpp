// What the account and installer code need of the calling application, taken
// from the invocation in one place: both take these hooks as values and so
// link no part of the shell.
#pragma once

#include "account/account_app.hpp"
#include "installer/installer_app.hpp"
#include "shell/invoke.hpp"

namespace ovlen::commands {

account::AccountApp account_app(const shell::Invocation& invocation);
installer::InstallerApp installer_app(const shell::Invocation& invocation);

}  // namespace ovlen::commands
