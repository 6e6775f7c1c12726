/*
 * Runs one downloaded installer and reports the outcome. installer_launch chooses how to start it:
 * an .msi goes through msiexec, and anything else runs directly with the product's silent
 * arguments. run_installer rejects NUL bytes, marks a direct program executable, waits for its
 * exit and maps a nonzero code to a failure. install_job is the body handed to the blocking
 * runner. finish_install turns its Status into the final progress event, plus either a failure
 * entry or the removal of the downloaded file.
 */
#include "installer/run_installer.hpp"

#include "installer/progress.hpp"
#include "platform/files.hpp"

namespace ovlen::installer {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The standard library's text for an argument holding NUL.
constexpr std::string_view kNulText = "nul byte found in provided data";

}  // namespace

bool is_msi_package(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that is only ".msi" has no extension and is no package.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  // The comparison ignores ASCII case, so "Setup.MSI" matches.
  return ascii_lower(extension[0]) == 'm' && ascii_lower(extension[1]) == 's' && ascii_lower(extension[2]) == 'i';
}

LaunchRequest installer_launch(const std::string& installer_path, const catalog::Product& product) {
  LaunchRequest request;
  if (is_msi_package(installer_path)) {
    request.program = "msiexec";
    request.args = {"/i", installer_path, "/passive"};
  } else {
    request.program = installer_path;
    request.args = product.win_silent_args;
  }
  return request;
}

std::optional<std::string> installer_exit_error(std::int64_t exit_code) {
  // The code is read as a 32-bit signed value, so 4294967295 and -1 give the same result.
  const auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(exit_code));
  if (code == 0) return std::nullopt;
  // The cancelled code reports only the "cancelled" text, with no exit number.
  if (code == kCancelledExitCode) return std::string(error_text(ErrorCode::cancelled));
  // Any other nonzero code becomes "install_failed" with its number, for example "exit 2".
  return fail(ErrorCode::install_failed, "exit " + std::to_string(code)).text;
}

Status run_installer(const std::string& installer_path, const catalog::Product& product, const Env& env) {
  const LaunchRequest request = installer_launch(installer_path, product);
  // The NUL check runs before anything is started, and a NUL in any argument fails the same way.
  if (holds_nul(installer_path)) return fail(ErrorCode::install_failed, kNulText);
  for (const std::string& arg : request.args) {
    if (holds_nul(arg)) return fail(ErrorCode::install_failed, kNulText);
  }
  // Only a directly started installer is marked executable; msiexec runs as found.
  if (request.program == installer_path) {
    // A downloaded set-up program has no run bit of its own. A missing file is
    // left to the start, which reports it.
    (void)make_user_executable(installer_path);
  }
  Result<int> exit_code = run_and_wait(request, std::nullopt, env);
  if (!exit_code) return fail(ErrorCode::install_failed, exit_code.error());
  if (auto error = installer_exit_error(*exit_code)) return fail(std::move(*error));
  return {};
}

Status install_job(std::string installer_path, catalog::Product product, const Env& env) {
  Status result = run_installer(installer_path, product, env);
  installer_path.clear();
  product = {};
  return result;
}

void finish_install(const InstallerApp& app, std::string_view id, const Status& result,
                    const std::string& installer_path, FailureList& failures, bool keep_file) {
  if (result.ok()) {
    // keep_file is set for a local source that already is the final file, which must not be
    // removed.
    if (!keep_file) (void)remove_file(installer_path);  // a file that stays is no failure
    emit_progress(app, id, phase::done, 1.0);
    return;
  }
  emit_progress(app, id, phase::error, 0.0, result.error());
  // The same error text goes to the page and into the command's failure list.
  failures.emplace_back(std::string(id), result.error());
}

}  // namespace ovlen::installer
