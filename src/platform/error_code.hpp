// The failure kinds a command reports to the page, each with its one text.
// The page turns a text into a sentence through its two tables in
// ui/src/app/errors.js (the install side's and the account side's); a text in
// neither gets the page's fallback sentence or its own handling there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen {

enum class ErrorCode : std::uint8_t {
  // both tables
  network,  // no reply (nothing reachable, or the request could not be made)
  server,   // a reply that cannot be used
  // the install side's table
  not_found,
  no_build,
  no_manual,
  cancelled,
  busy,
  disk,
  install_failed,
  uninstall_failed,
  open_failed,
  not_installed,
  app_running,
  // the account side's table
  not_configured,
  bad_email,
  cooldown,
  mail_quota,
  code_wrong,
  code_expired,
  too_many,
  google_failed,
  timeout,
  browser,
  // neither table
  unknown,
  no_dir,
  bad_link,
  not_signed_in,
  signed_out,
};

inline constexpr std::size_t kErrorCodeCount = static_cast<std::size_t>(ErrorCode::signed_out) + 1;

std::string_view error_text(ErrorCode code);

// The kind a text names (compared exactly); none for any other text.
std::optional<ErrorCode> error_code_of(std::string_view text);

// Which of the page's tables gives the kind a sentence.
struct PageTables {
  bool install = false;
  bool account = false;
};
PageTables page_tables(ErrorCode code);

inline Failure fail(ErrorCode code) { return Failure{std::string(error_text(code))}; }

// "code:detail": the page shows the detail after the sentence.
inline Failure fail(ErrorCode code, std::string_view detail) {
  std::string text(error_text(code));
  text += ':';
  text += detail;
  return Failure{std::move(text)};
}

}  // namespace ovlen
