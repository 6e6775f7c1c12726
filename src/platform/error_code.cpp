/*
 * Maps each ErrorCode to its text and back, and tells which of the page's tables covers a code.
 * The reverse lookup and the table check both depend on the enum's declared order.
 */
#include "platform/error_code.hpp"

namespace ovlen {

std::string_view error_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::network: return "network";
    case ErrorCode::server: return "server";
    case ErrorCode::not_found: return "not_found";
    case ErrorCode::no_build: return "no_build";
    case ErrorCode::no_manual: return "no_manual";
    case ErrorCode::cancelled: return "cancelled";
    case ErrorCode::busy: return "busy";
    case ErrorCode::disk: return "disk";
    case ErrorCode::install_failed: return "install_failed";
    case ErrorCode::uninstall_failed: return "uninstall_failed";
    case ErrorCode::open_failed: return "open_failed";
    case ErrorCode::not_installed: return "not_installed";
    case ErrorCode::app_running: return "app_running";
    case ErrorCode::not_configured: return "not_configured";
    case ErrorCode::bad_email: return "bad_email";
    case ErrorCode::cooldown: return "cooldown";
    case ErrorCode::mail_quota: return "mail_quota";
    case ErrorCode::code_wrong: return "code_wrong";
    case ErrorCode::code_expired: return "code_expired";
    case ErrorCode::too_many: return "too_many";
    case ErrorCode::google_failed: return "google_failed";
    case ErrorCode::timeout: return "timeout";
    case ErrorCode::browser: return "browser";
    case ErrorCode::unknown: return "unknown";
    case ErrorCode::no_dir: return "no_dir";
    case ErrorCode::bad_link: return "bad_link";
    case ErrorCode::not_signed_in: return "not_signed_in";
    case ErrorCode::signed_out: return "signed_out";
  }
  // Reached only for a value outside the enumerators, which then reads as 'unknown'.
  return "unknown";
}

std::optional<ErrorCode> error_code_of(std::string_view text) {
  // Scans every code from 0 to the last, so codes must stay numbered without gaps. A 'code:detail'
  // text such as 'busy:x' matches none.
  for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    if (error_text(code) == text) return code;
  }
  return std::nullopt;
}

PageTables page_tables(ErrorCode code) {
  // The groups are ranges of the enum. busy falls past server but not past app_running, so it gets
  // only the install table. A new code must sit inside its group's range.
  if (code <= ErrorCode::server) return {true, true};
  if (code <= ErrorCode::app_running) return {true, false};
  if (code <= ErrorCode::browser) return {false, true};
  return {};
}

}  // namespace ovlen
