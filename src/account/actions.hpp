// The account and report commands of the page, as plain functions over their
// arguments. Each answers a JSON text (null, an account, a report id) or an
// error text; none throws.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_app.hpp"
#include "platform/error_code.hpp"

namespace ovlen::account {

// The saved account's compact JSON text, or "null".
std::string account_load_answer(const AccountApp& app);

// Asks the endpoint to e-mail a sign-in code (the address trimmed).
Status account_send_code(const AccountApp& app, std::string_view email, std::string_view lang);

// Sends the code back; on a good reply saves and answers the account.
Result<std::string> account_verify_code(const AccountApp& app, std::string_view email, std::string_view code,
                                        std::string_view name, bool consent);

// Confirms the saved account: renews the marker on a reply, signs out on
// "unknown" ("signed_out"), leaves everything as it was on any other error.
Status account_ping(const AccountApp& app);

// Sends the profile answers for the saved account.
Status account_profile(const AccountApp& app, std::string_view job, std::string_view source,
                       const std::optional<std::string>& studio_clients, std::string_view lang);

// "windows · x86_64"
std::string_view platform_text();
// The diagnostic text of a bug report.
std::string report_diag(const AccountApp& app, std::string_view extra);
// Sends a bug report; answers the report id text (empty when the reply has none).
Result<std::string> report_bug(const AccountApp& app, std::string_view product, std::string_view version,
                               std::string_view message, std::string_view extra,
                               const std::vector<nlohmann::ordered_json>& images);

// The browser sign-in: listener, browser, redirect wait, code exchange, save.
// `done` receives the answer once: before the call returns when the sign-in
// ends early or `app.run_blocking` is empty, otherwise after the wait, from
// where `run_blocking` hands its end.
void account_google_login(const AccountApp& app, bool consent, std::function<void(Result<std::string>)> done);
// The same, waiting for the answer.
Result<std::string> account_google_login(const AccountApp& app, bool consent);

// Keys sorted, as every object sent to the endpoint.
nlohmann::json sorted_json(const nlohmann::ordered_json& value);

}  // namespace ovlen::account
