#include <string>

#include "account/sign_in_cancel.hpp"
#include "lib/commands.hpp"
#include "lib/key_reader.hpp"

namespace ovlen::commands {

using shell::Invocation;

void report_bug(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string product = keys.string("product");
  std::string version = keys.string("version");
  std::string message = keys.string("message");
  std::string extra = keys.string("extra");
  auto images = keys.values("images");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_load(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_ping(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_logout(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  not_available(invocation);
}

void account_profile(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string job = keys.string("job");
  std::string source = keys.string("source");
  auto studio_clients = keys.optional_string("studioClients");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_send_code(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string email = keys.string("email");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  not_available(invocation);
}

void account_verify_code(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  std::string email = keys.string("email");
  std::string code = keys.string("code");
  std::string name = keys.string("name");
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  (void)consent;
  not_available(invocation);
}

void account_google_login(Invocation& invocation) {
  KeyReader keys{invocation};
  (void)keys.app();
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  (void)consent;
  not_available(invocation);
}

void account_cancel_google(Invocation& invocation) {
  account::sign_in_cancel.exchange(true, std::memory_order_seq_cst);
  invocation.resolve_null();
}

}  // namespace ovlen::commands
