/*
 * Resolves the two base data folders from XDG variables, with HOME as the fallback, and joins path
 * parts.
 */
#include "shell/paths.hpp"

namespace ovlen::shell {
namespace {

// XDG_CONFIG_HOME unset and HOME=/home/u gives /home/u/.config; a relative HOME fails.
Result<std::string> xdg_dir(const Env& env, const char* variable, const char* home_relative) {
  // Relative values are ignored, as the base directory rules ask.
  if (auto value = env.get(variable); value && !value->empty() && value->front() == '/') return *value;
  auto home = env.get("HOME");
  if (!home || home->empty() || home->front() != '/') {
    return fail(std::string("neither ") + variable + " nor HOME names a folder");
  }
  return join_path(*home, home_relative);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
  std::string path(base);
  // An empty base gets no slash, so ("", "x") gives "x".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

Result<std::string> roaming_data_dir(const Env& env) { return xdg_dir(env, "XDG_CONFIG_HOME", ".config"); }

Result<std::string> local_data_dir(const Env& env) { return xdg_dir(env, "XDG_DATA_HOME", ".local/share"); }

}  // namespace ovlen::shell
