/*
 * Starts an installed product's program. It detects where the product is installed, joins the
 * first location with win_exe, and launches the result detached.
 */
#include "installer/open_program.hpp"

#include "detect/installed.hpp"
#include "platform/process.hpp"

namespace ovlen::installer {

std::string join_program_path(std::string_view folder, std::string_view win_exe) {
  std::string exe(win_exe);
  for (char& c : exe) {
    if (c == '\\') c = '/';
  }
  // An absolute program path stands alone: "\Tools\a.exe" becomes "/Tools/a.exe".
  if (!exe.empty() && exe.front() == '/') return exe;
  std::string path(folder);
  // For example, ("C:/P", "bin\a.exe") gives "C:/P/bin/a.exe".
  if (path.empty() || path.back() != '/') path += '/';
  return path + exe;
}

Status open_installed(const catalog::Product& product, const Env& env) {
  const std::optional<detect::Installed> installed = detect::detect_installed(product, env);
  if (!installed || installed->locations.empty()) return fail(ErrorCode::not_installed);
  LaunchRequest request;
  request.program = join_program_path(installed->locations.front().path, product.win_exe);
  // An empty win_exe names the folder itself, which is no program.
  if (request.program.back() == '/') return fail(ErrorCode::open_failed);
  if (!launch_detached(request, env)) return fail(ErrorCode::open_failed);
  return {};
}

}  // namespace ovlen::installer
