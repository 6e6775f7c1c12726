/*
 * Finds an application in the Windows uninstall registry by running the reg tool and reading its
 * text output. find_registered_app searches each uninstall root for the name, and
 * find_matching_key picks the key whose DisplayName matches exactly. A second query then lists
 * that key, and first_value pulls out each wanted value. for_each_line splits the output into
 * lines for both passes, and parse_reg_value reads one value line.
 */
#include "detect/registry.hpp"

#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace ovlen::detect {
namespace {

// Each end is stripped on its own, so "\"Folder\"" becomes Folder and a lone quote becomes empty.
std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// Calls `visit` with every line of `output`: lines end at "\n" (a "\r" before
// it belongs to the ending); a non-empty rest after the last "\n" is a line.
template <class Visit>
void for_each_line(std::string_view output, Visit visit) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // visit returns false to stop early. first_value and find_matching_key use this to stop at
    // their first match.
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    output.remove_prefix(end + 1);
  }
}

std::string first_value(std::string_view listing, std::string_view name) {
  std::string found;
  // Only the first matching line counts; later values of the same name are ignored.
  for_each_line(listing, [&](std::string_view line) {
    if (auto data = parse_reg_value(line, name)) {
      found = std::move(*data);
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

std::optional<std::string> run_reg_query(const std::vector<std::string>& args, const Env& env) {
  const LaunchRequest request{"reg", args, "", kCreateNoWindow};
  const Result<ProcessOutput> out = run_capture(request, kRegQueryLimit, env);
  if (!out || out->exit_code != 0) return std::nullopt;
  return utf8_lossy(out->output);
}

std::optional<std::string> parse_reg_value(std::string_view line, std::string_view name) {
  std::string_view rest = trim_white_space(line);
  // Only the prefix is tested here. The white-space check below rejects a longer name, such as
  // DisplayNameX when looking for DisplayName.
  if (!rest.starts_with(name)) return std::nullopt;
  rest.remove_prefix(name.size());
  // The name must end here: white space follows it.
  if (white_space_at(rest, 0) == 0) return std::nullopt;
  rest = trim_white_space(rest);
  // Any other type, such as REG_DWORD, gives none.
  if (rest.starts_with("REG_SZ")) {
    rest.remove_prefix(6);
  } else if (rest.starts_with("REG_EXPAND_SZ")) {
    rest.remove_prefix(13);
  } else {
    return std::nullopt;
  }
  return std::string(trim_white_space(rest));
}

std::optional<std::string> find_matching_key(std::string_view output, std::string_view app_name) {
  std::string current;
  std::optional<std::string> match;
  for_each_line(output, [&](std::string_view line) {
    // A key line starts with HKEY_ and sets the current key. The value lines below it belong to
    // that key until the next key line.
    if (line.starts_with("HKEY_")) {
      current = std::string(trim_white_space(line));
      return true;
    }
    const auto data = parse_reg_value(line, "DisplayName");
    // A DisplayName seen before any key line is passed over, because there is no key to return.
    if (data && *data == app_name && !current.empty()) {
      match = current;
      return false;
    }
    return true;
  });
  return match;
}

std::optional<RegisteredApp> find_registered_app(std::string_view app_name, const Env& env) {
  std::optional<std::string> key;
  for (std::string_view root : kUninstallRoots) {
    const auto output =
        run_reg_query({"query", std::string(root), "/s", "/f", std::string(app_name), "/d", "/e"}, env);
    if (!output) continue;
    key = find_matching_key(*output, app_name);
    // The search stops at the first root with a match, so a per-user entry wins over the
    // machine-wide ones.
    if (key) break;
  }
  if (!key) return std::nullopt;
  // A listing that fails leaves every member empty; the app still counts as found.
  const std::string listing = run_reg_query({"query", *key}, env).value_or("");
  RegisteredApp app;
  app.display_version = first_value(listing, "DisplayVersion");
  app.install_location = strip_quotes(first_value(listing, "InstallLocation"));
  app.uninstall_string = first_value(listing, "UninstallString");
  return app;
}

}  // namespace ovlen::detect
