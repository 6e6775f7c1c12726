// The one client of the account web endpoint. Every account request is one
// POST of a compact JSON object (keys sorted) as text/plain; the reply body
// alone decides the result, whatever the HTTP status.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "account/account_app.hpp"
#include "platform/http.hpp"
#include "platform/json.hpp"
#include "platform/error_code.hpp"

namespace ovlen::account {

// Failures of an exchange: "network" when no reply arrived, "server" for a
// reply that cannot be used. Every other error text is the endpoint's own,
// passed on unchanged.

// {"app":"Ovlen Hub","platform":"windows","version":<the program's version>}
nlohmann::json client_info(const AccountApp& app);

// The request as sent: the client information merged in (members the request
// already has keep their values), written compactly with sorted keys.
std::string backend_request_text(const AccountApp& app, nlohmann::json request);

// Reads a reply body: the whole object when its "ok" is the literal true, the
// text of "error" otherwise, else "server".
Result<JsonValue> read_backend_reply(std::string_view body);

// The HTTP request of one exchange: a POST of the request text, 30 seconds
// for the whole exchange, at most 10 redirects, no User-Agent. The schemes:
// an https endpoint and its redirects https only; a plain http endpoint (a
// local one) http, and its redirects http or https.
http::Request backend_http_request(const AccountApp& app, nlohmann::json request);

// One exchange with the endpoint through a new client, no retry.
Result<JsonValue> post_backend(const AccountApp& app, nlohmann::json request);

}  // namespace ovlen::account
