/*
 * Carries out the account commands: each posts a JSON request through post_backend and turns the
 * reply into an answer or a failure. Code sign-in and Google sign-in both end in finish_sign_in,
 * which saves the account before answering it. Google sign-in binds a loopback listener, opens the
 * browser, waits for the redirect (through run_blocking when set), then exchanges the code. The
 * callback form does that work; the blocking form waits on a promise for its answer.
 * account_profile and report_bug need a stored account and fail with not_signed_in without one.
 */
#include "account/actions.hpp"

#include <future>
#include <memory>

#include "account/account.hpp"
#include "account/backend.hpp"
#include "account/pkce.hpp"
#include "account/redirect.hpp"
#include "account/store.hpp"
#include "platform/utf8.hpp"

namespace ovlen::account {

std::string account_load_answer(const AccountApp& app) {
  std::optional<Account> account = load_account(app);
  // The answer is JSON text either way: the compact account, or the literal null when none is
  // stored.
  return account ? serialize_account(*account) : std::string("null");
}

Status account_send_code(const AccountApp& app, std::string_view email, std::string_view lang) {
  // Only the email is trimmed; lang goes as given. The reply body is dropped, and only its success
  // counts.
  nlohmann::json request = {
      {"action", "send_code"}, {"email", std::string(trim_white_space(email))}, {"lang", std::string(lang)}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (!reply) return reply.failure();
  return {};
}

namespace {

// The reply of a sign-in, saved as the account and answered.
Result<std::string> finish_sign_in(const AccountApp& app, const JsonValue& reply, std::string_view method) {
  Result<Account> account = account_from_reply(reply, method);
  if (!account) return account.failure();
  // Saving comes before answering, so a failed write fails the sign-in even though the endpoint
  // accepted it.
  if (Status saved = save_account(app, *account); !saved) return saved.failure();
  return account_to_json(*account);
}

}  // namespace

Result<std::string> account_verify_code(const AccountApp& app, std::string_view email, std::string_view code,
                                        std::string_view name, bool consent) {
  nlohmann::json request = {{"action", "verify_code"},
                            {"email", std::string(trim_white_space(email))},
                            {"code", std::string(trim_white_space(code))},
                            {"name", std::string(trim_white_space(name))},
                            {"consent", consent}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (!reply) return reply.failure();
  return finish_sign_in(app, *reply, "email");
}

// With no stored account there is nothing to check, and the ping succeeds.
Status account_ping(const AccountApp& app) {
  std::optional<Account> account = load_account(app);
  if (!account) return {};
  nlohmann::json request = {{"action", "ping"}, {"email", account->email}, {"token", account->token}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (reply) {
    write_online_marker(app, account->email, true);
    return {};
  }
  // Only a failure whose text is that of ErrorCode::unknown signs the user out. Any other failure
  // leaves the account stored and is answered as success.
  if (reply.error() != error_text(ErrorCode::unknown)) return {};
  write_online_marker(app, account->email, false);
  // A failed removal is answered with its own failure instead of signed_out.
  if (Status removed = remove_account(app); !removed) return removed;
  return fail(ErrorCode::signed_out);
}

Status account_profile(const AccountApp& app, std::string_view job, std::string_view source,
                       const std::optional<std::string>& studio_clients, std::string_view lang) {
  std::optional<Account> account = load_account(app);
  if (!account) return fail(ErrorCode::not_signed_in);
  // A missing studio_clients is sent as an empty text, so the member is always present.
  nlohmann::json request = {{"action", "profile"},
                            {"email", account->email},
                            {"token", account->token},
                            {"job", std::string(job)},
                            {"source", std::string(source)},
                            {"studio_clients", studio_clients.value_or("")},
                            {"lang", std::string(lang)}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (!reply) return reply.failure();
  return {};
}

std::string_view platform_text() { return "windows \u00b7 x86_64"; }

// With version 1.2.9 and extra "log", the text is the platform text, " · ", kProductName, "
// 1.2.9", a line break, then "log". An empty extra adds no line break.
std::string report_diag(const AccountApp& app, std::string_view extra) {
  std::string diag(platform_text());
  diag += " \u00b7 ";
  diag += kProductName;
  diag += ' ';
  diag += app.version;
  if (!extra.empty()) {
    diag += '\n';
    diag += extra;
  }
  return diag;
}

// Copies into nlohmann::json, whose objects keep keys sorted. Every object at every depth of a
// report image is therefore sent in key order, while arrays keep theirs.
nlohmann::json sorted_json(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    nlohmann::json object = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) object[it.key()] = sorted_json(it.value());
    return object;
  }
  if (value.is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : value) array.push_back(sorted_json(item));
    return array;
  }
  // Scalars keep their kind and value.
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return nullptr;
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::string: return value.get<std::string>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    // Kinds not listed above, such as binary values, become null.
    default: return nullptr;
  }
}

Result<std::string> report_bug(const AccountApp& app, std::string_view product, std::string_view version,
                               std::string_view message, std::string_view extra,
                               const std::vector<nlohmann::ordered_json>& images) {
  std::optional<Account> account = load_account(app);
  if (!account) return fail(ErrorCode::not_signed_in);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& image : images) list.push_back(sorted_json(image));
  nlohmann::json request = {{"action", "report"},
                            {"email", account->email},
                            {"token", account->token},
                            {"app", std::string(product)},
                            {"version", std::string(version)},
                            {"message", std::string(message)},
                            {"diag", report_diag(app, extra)},
                            {"images", std::move(list)}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (!reply) return reply.failure();
  const std::string* id = reply_text(*reply, "id");
  // A reply without a text "id" still succeeds, answering an empty id.
  return id ? *id : std::string();
}

namespace {

// The sign-in after the wait: the code exchanged at the endpoint, the account
// saved and answered.
Result<std::string> finish_google_login(const AccountApp& app, bool consent, const std::string& redirect,
                                        const std::string& verifier, Result<std::string> code) {
  // A wait failure passes through only when it is cancelled, timeout or google_failed. Any other
  // text, including the failure handed on for a job without a result, becomes google_failed.
  if (!code) {
    const std::optional<ErrorCode> kind = error_code_of(code.error());
    if (kind == ErrorCode::cancelled || kind == ErrorCode::timeout || kind == ErrorCode::google_failed) return code.failure();
    return fail(ErrorCode::google_failed);  // the job ended without a result
  }

  if (app.focus_main_window) app.focus_main_window();

  nlohmann::json request = {{"action", "google"},
                            {"code", *code},
                            {"verifier", verifier},
                            {"redirect_uri", redirect},
                            {"consent", consent}};
  Result<JsonValue> reply = post_backend(app, std::move(request));
  if (!reply) return reply.failure();
  return finish_sign_in(app, *reply, "google");
}

}  // namespace

void account_google_login(const AccountApp& app, bool consent, std::function<void(Result<std::string>)> done) {
  // Clears any cancel left from an earlier sign-in. A cancel requested before this point is
  // therefore lost.
  sign_in_cancel.exchange(false);
  Result<Listener> listener = bind_loopback_listener();
  if (!listener) return done(listener.failure());
  const std::string redirect = redirect_uri(listener->port());
  Result<SignInSecrets> secrets = make_sign_in_secrets();
  // Whatever the secrets failure said, it is answered as google_failed.
  if (!secrets) return done(fail(ErrorCode::google_failed));
  const std::string url = authorization_url(app.google_auth_url, app.google_client_id, redirect,
                                            pkce_challenge(secrets->verifier), secrets->state);

  // Without an open_browser function the command fails with browser, just as a failed open does.
  Status opened = app.open_browser ? app.open_browser(url) : Status(fail(ErrorCode::browser));
  if (!opened) return done(fail(ErrorCode::browser));  // the listener closes with `listener`

  // From here on the wait owns the listener and closes it at its end.
  auto wait = [listener = std::make_shared<Listener>(std::move(*listener)), state = secrets->state,
               limits = app.redirect_limits]() -> Result<std::string> {
    return wait_for_redirect(std::move(*listener), state, sign_in_cancel, limits);
  };
  // The rest runs where the wait's end is handed over; nothing waits for it.
  auto finish = [app, consent, redirect, verifier = secrets->verifier,
                 done = std::move(done)](Result<std::string> code) {
    done(finish_google_login(app, consent, redirect, verifier, std::move(code)));
  };
  if (app.run_blocking) {
    app.run_blocking(std::move(wait), std::move(finish));
  } else {
    // Without run_blocking the wait blocks this thread, and done runs before the call returns.
    finish(wait());
  }
}

Result<std::string> account_google_login(const AccountApp& app, bool consent) {
  // The promise is shared with the callback, which may run on another thread. If the callback is
  // destroyed without being called, the promise dies unset and get throws broken_promise.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> answered = answer->get_future();
  account_google_login(app, consent, [answer](Result<std::string> result) { answer->set_value(std::move(result)); });
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return fail(ErrorCode::google_failed);  // the end of the wait was dropped
  }
}

}  // namespace ovlen::account
