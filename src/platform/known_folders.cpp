/*
 * Reads folder locations from an Env. The Windows-style folders return their variable unchanged,
 * and data_dir appends a fixed two-level folder to APPDATA. The desktop folders go through
 * xdg_dir, which prefers an absolute variable value and otherwise builds a folder under an
 * absolute HOME.
 */
#include "platform/known_folders.hpp"

#include "platform/paths.hpp"

namespace ovlen {
namespace {

// An empty or relative variable falls through to HOME: XDG_DATA_HOME="data" with HOME="/home/u"
// gives "/home/u/.local/share".
Result<std::string> xdg_dir(const Env& env, const char* variable, const char* home_relative) {
  // Relative values are ignored, as the base directory rules ask.
  if (auto value = env.get(variable); value && !value->empty() && value->front() == '/') return *value;
  auto home = env.get("HOME");
  // HOME must be absolute too, so an unset, empty or relative HOME fails instead of yielding a
  // relative path.
  if (!home || home->empty() || home->front() != '/') {
    return fail(std::string("neither ") + variable + " nor HOME names a folder");
  }
  return join_path(*home, home_relative);
}

}  // namespace

std::optional<std::string> appdata_folder(const Env& env) { return env.get("APPDATA"); }
std::optional<std::string> local_appdata_folder(const Env& env) { return env.get("LOCALAPPDATA"); }
std::optional<std::string> user_profile_folder(const Env& env) { return env.get("USERPROFILE"); }
std::optional<std::string> common_program_files_folder(const Env& env) { return env.get("CommonProgramFiles"); }

std::optional<std::string> data_dir(const Env& env) {
  std::optional<std::string> appdata = appdata_folder(env);
  if (!appdata) return std::nullopt;
  constexpr std::string_view kHubFolder = "DuvazorErazo/Hub";
  // join_path would add "/" after a trailing backslash, so such a value is concatenated directly:
  // "C:\X\" becomes "C:\X\" followed by the folder text.
  if (appdata->ends_with('\\')) return *appdata + std::string(kHubFolder);
  return join_path(*appdata, kHubFolder);
}

Result<std::string> roaming_data_dir(const Env& env) { return xdg_dir(env, "XDG_CONFIG_HOME", ".config"); }

Result<std::string> local_data_dir(const Env& env) { return xdg_dir(env, "XDG_DATA_HOME", ".local/share"); }

}  // namespace ovlen
