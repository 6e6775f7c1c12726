/*
 * Handlers for the account and bug-report commands. Each reads its keys in order through KeyReader
 * and returns early once a read fails, since the reader has then answered. It then calls the
 * account layer with an app built from the invocation and answers once: answer for a status,
 * resolve_json for JSON text, reject for an error. The Google sign-in replaces the app's
 * run_blocking hook so that the browser wait runs on the blocking pool. The rest of the sign-in
 * then continues as a runtime task, answering through a shared responder.
 */
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "account/account_app.hpp"
#include "account/actions.hpp"
#include "account/redirect.hpp"
#include "account/sign_in_cancel.hpp"
#include "account/store.hpp"
#include "lib/app_hooks.hpp"
#include "lib/commands.hpp"
#include "lib/key_reader.hpp"
#include "shell/runtime.hpp"

namespace ovlen::commands {

using shell::Invocation;

namespace {

void answer_json_text(Invocation& invocation, const Result<std::string>& json_text) {
  if (!json_text) return invocation.reject(json_text.error());
  invocation.resolve_json(*json_text);
}

}  // namespace

void start_google_login(Invocation& invocation, account::AccountApp app, bool consent) {
  // The responder is shared because the answer comes from lambdas that outlive this call: the
  // completion callback and both fault handlers hold it.
  auto responder = std::make_shared<shell::Responder>(invocation.take_responder());
  // The wait for the browser blocks for minutes: it runs on the pool for
  // blocking jobs, and no worker waits for it. Its end starts the rest of
  // the sign-in as a task of its own, which answers the call. A job that
  // ended without a result is a failed sign-in.
  app.run_blocking = [responder](account::AccountApp::BlockingJob job, account::AccountApp::JobEnd then) {
    shell::Runtime::get().spawn_blocking_raw([responder, job = std::move(job), then = std::move(then)]() mutable {
      // This starts as google_failed, so a job that throws leaves a failed sign-in in place.
      Result<std::string> code = fail(ErrorCode::google_failed);
      try {
        code = job();
      } catch (...) {
      }
      // The continuation is posted back as a runtime task, so `then` never runs on the blocking
      // pool's thread.
      shell::Runtime::get().spawn([responder, code = std::move(code), then = std::move(then)]() mutable {
        try {
          then(std::move(code));
        } catch (...) {
          // A fault in the rest of the sign-in still answers the call instead of leaving it
          // pending.
          responder->reject(shell::internal_fault_text(std::current_exception()));
        }
      });
    });
  };
  try {
    account::account_google_login(app, consent, [responder](const Result<std::string>& json_text) {
      if (!json_text) return responder->reject(json_text.error());
      responder->resolve_json(*json_text);
    });
  } catch (...) {
    // A throw while the sign-in is being started answers the call with the fault text.
    responder->reject(shell::internal_fault_text(std::current_exception()));
  }
}

void report_bug(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string product = keys.string("product");
  std::string version = keys.string("version");
  std::string message = keys.string("message");
  std::string extra = keys.string("extra");
  auto images = keys.values("images");
  if (!keys.ok) return;
  Result<std::string> id = account::report_bug(account_app(invocation), product, version, message, extra, images);
  if (!id) return invocation.reject(id.error());
  // The new report's id is answered as a JSON string.
  invocation.resolve(nlohmann::json(*id));
}

void account_load(Invocation& invocation) {
  invocation.resolve_json(account::account_load_answer(account_app(invocation)));
}

void account_ping(Invocation& invocation) {
  invocation.answer(account::account_ping(account_app(invocation)));
}

void account_logout(Invocation& invocation) {
  invocation.answer(account::remove_account(account_app(invocation)));
}

void account_profile(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string job = keys.string("job");
  std::string source = keys.string("source");
  auto studio_clients = keys.optional_string("studioClients");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  invocation.answer(account::account_profile(account_app(invocation), job, source, studio_clients, lang));
}

void account_send_code(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string email = keys.string("email");
  std::string lang = keys.string("lang");
  if (!keys.ok) return;
  invocation.answer(account::account_send_code(account_app(invocation), email, lang));
}

void account_verify_code(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string email = keys.string("email");
  std::string code = keys.string("code");
  std::string name = keys.string("name");
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  answer_json_text(invocation, account::account_verify_code(account_app(invocation), email, code, name, consent));
}

void account_google_login(Invocation& invocation) {
  KeyReader keys{invocation};
  bool consent = keys.boolean("consent");
  if (!keys.ok) return;
  start_google_login(invocation, account_app(invocation), consent);
}

void account_cancel_google(Invocation& invocation) {
  // Sets the shared cancel flag whatever its previous value was, and answers null at once without
  // waiting for the sign-in to end.
  account::sign_in_cancel.exchange(true, std::memory_order_seq_cst);
  invocation.resolve_null();
}

}  // namespace ovlen::commands
