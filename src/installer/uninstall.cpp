/*
 * Removes an installed product in one of two ways, chosen by its kind. For an "app", the uninstall
 * string it registered is split into a program and an argument list by the C runtime's quoting
 * rules, then started directly. For any other kind, the detected locations are deleted with the
 * process's own rights. Whatever still exists is handed to one hidden PowerShell, which relaunches
 * itself elevated with a Base64, UTF-16LE Remove-Item script and exits with that run's code. Both
 * paths end in start_and_wait_for_zero, so a start failure and a nonzero exit give the same error.
 */
#include "installer/uninstall.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "detect/installed.hpp"
#include "detect/registry.hpp"
#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace ovlen::installer {
namespace {

// The UTF-8 code points of `text` (ill-formed sequences already replaced).
std::u32string code_points(std::string_view text) {
  // The lead byte alone sets the sequence length, so the text is made well-formed first. The byte
  // count is an upper bound on the number of code points, which makes it a safe reserve.
  const std::string valid = utf8_lossy(text);
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // Below 0x80 is one byte, below 0xE0 two, below 0xF0 three, otherwise four. Example: "é" is C3
    // A9, so length is 2 and cp starts at 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Only space and tab separate arguments; other white space stays inside an argument.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

Status start_and_wait_for_zero(const LaunchRequest& request, const Env& env) {
  // A launch error and every nonzero exit code collapse into uninstall_failed; the actual code is
  // not kept.
  Result<int> exit_code = run_and_wait(request, std::nullopt, env);
  if (!exit_code || *exit_code != 0) return fail(ErrorCode::uninstall_failed);
  return {};
}

Status uninstall_plugin(const catalog::Product& product, const Env& env) {
  // A plug-in that is not detected has nothing to remove, and that counts as success.
  const std::optional<detect::Installed> installed = detect::detect_installed(product, env);
  if (!installed) return {};
  std::vector<std::string> paths;
  for (const detect::Location& location : installed->locations) paths.push_back(location.path);
  // Only what our own rights could not delete reaches the elevated run; when everything is gone,
  // no elevation is started.
  const std::vector<std::string> remaining = delete_bundles(paths);
  if (remaining.empty()) return {};
  // A path holding NUL cannot be passed on whole; nothing is started for it.
  for (const std::string& path : remaining) {
    if (path.find('\0') != std::string::npos) {
      return fail(ErrorCode::uninstall_failed);
    }
  }
  LaunchRequest request;
  request.program = "powershell";
  // The removal script is encoded for -EncodedCommand and wrapped in an outer command that waits
  // for the elevated run and exits with its code, so the zero check below sees the inner result.
  request.args = {"-NoProfile", "-Command", elevation_command(encode_powershell_command(removal_script(remaining)))};
  request.creation_flags = kCreateNoWindow;
  return start_and_wait_for_zero(request, env);
}

Status uninstall_app(const catalog::Product& product, const Env& env) {
  // Unlike a plug-in, an application that is not registered is reported as not_installed.
  const std::optional<detect::RegisteredApp> app = detect::find_registered_app(product.app_name, env);
  if (!app) return fail(ErrorCode::not_installed);
  const UninstallCommand command = split_uninstall_string(app->uninstall_string);
  // An empty program name or one holding NUL is never started.
  if (command.program.empty() || command.program.find('\0') != std::string::npos) {
    return fail(ErrorCode::uninstall_failed);
  }
  LaunchRequest request;
  request.program = command.program;
  // The argument text is split as the child's C runtime would split it, so the request carries the
  // same arguments the registered string meant.
  request.args = split_windows_arguments(command.arguments);
  return start_and_wait_for_zero(request, env);
}

}  // namespace

// Each path becomes a single-quoted literal. Example: O'Brien becomes 'O''Brien'. A U+2019 (E2 80
// 99) is likewise written twice.
std::vector<std::string> powershell_quote(const std::vector<std::string>& paths) {
  std::vector<std::string> quoted;
  quoted.reserve(paths.size());
  for (const std::string& path : paths) {
    std::string out = "'";
    for (std::size_t i = 0; i < path.size(); ++i) {
      out += path[i];
      if (path[i] == '\'') {
        out += '\'';
      } else if (path.compare(i, 2, "\xE2\x80") == 0 && i + 2 < path.size()) {
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        const auto third = static_cast<unsigned char>(path[i + 2]);
        if (third >= 0x98 && third <= 0x9B) {
          out.append(path, i + 1, 2);
          out.append(path, i, 3);
          i += 2;
        }
      }
    }
    out += '\'';
    quoted.push_back(std::move(out));
  }
  return quoted;
}

// The quoted paths are joined by commas into one -LiteralPath array, so one Remove-Item removes
// them all. uninstall_plugin calls this only with a non-empty list.
std::string removal_script(const std::vector<std::string>& paths) {
  std::string script = "Remove-Item -LiteralPath ";
  const std::vector<std::string> quoted = powershell_quote(paths);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (i > 0) script += ',';
    script += quoted[i];
  }
  script += " -Recurse -Force";
  return script;
}

std::string encode_powershell_command(std::string_view script) {
  std::string utf16;
  auto unit = [&](char32_t u) {
    // The low byte is written first, which gives UTF-16LE. Example: U+1F600 gives v = 0xF600, so
    // the units are 0xD83D and 0xDE00.
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>((u >> 8) & 0xFF);
  };
  for (const char32_t cp : code_points(script)) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return base64_encode(utf16);
}

std::string elevation_command(std::string_view encoded_script) {
  // The encoded script is Base64 text and holds no apostrophe, so it can sit inside single quotes
  // unescaped. -PassThru returns the process whose ExitCode is passed on.
  return "$p = Start-Process powershell -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList "
         "'-NoProfile','-EncodedCommand','" +
         std::string(encoded_script) + "'; exit $p.ExitCode";
}

UninstallCommand split_uninstall_string(std::string_view uninstall_string) {
  const std::string_view text = trim_white_space(uninstall_string);
  if (text.empty() || text.front() != '"') return {std::string(text), {}};
  const std::string_view rest = text.substr(1);
  const std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return {std::string(rest), {}};
  std::string_view arguments = rest.substr(close + 1);
  while (!arguments.empty() && arguments.front() == '"') arguments.remove_prefix(1);
  return {std::string(rest.substr(0, close)), std::string(trim_white_space(arguments))};
}

// Each pass skips blanks, then reads one argument until an unquoted blank. Example: "a b" c gives
// [a b] and [c]; a bare "" gives one empty argument.
std::vector<std::string> split_windows_arguments(std::string_view text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || !is_blank(text[i]))) {
      if (text[i] == '\\') {
        std::size_t slashes = 0;
        while (i < text.size() && text[i] == '\\') ++slashes, ++i;
        if (i < text.size() && text[i] == '"') {
          // Backslashes before a quote are halved. With an odd count the quote is literal: a\\\"b
          // gives a\"b. With an even count the quote is left to toggle quoting on the next pass.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (text[i] == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += text[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The kind is read before deleting so that a link is removed as a link and a folder as a tree. The
// value (uintmax_t)-1 is remove_all's error result.
std::vector<std::string> delete_bundles(const std::vector<std::string>& paths) {
  std::vector<std::string> remaining;
  for (const std::string& path : paths) {
    bool deleted = false;
    const EntryKind kind = entry_kind(path);
    if (kind != EntryKind::missing) {
      std::error_code error;
      if (kind == EntryKind::link) {
        // A bundle that is a link: the link goes, never what it points to.
        deleted = remove_file(path).ok();
      } else if (kind == EntryKind::folder) {
        // remove_all removes links inside the tree as links.
        deleted = std::filesystem::remove_all(path, error) != static_cast<std::uintmax_t>(-1) && !error;
      }
      // A plain file is not a folder tree: refused here, left for the elevated run.
    }
    if (deleted) continue;
    // Checked again after the attempt. A failed delete whose path has since vanished is not kept,
    // and neither is a path that was missing from the start.
    if (entry_kind(path) != EntryKind::missing) remaining.push_back(path);
  }
  return remaining;
}

Result<void> uninstall_product(const catalog::Product& product, const Env& env) {
  // Only the exact kind "app" uses the registered uninstaller; every other kind goes through the
  // plug-in removal.
  if (product.kind == "app") return uninstall_app(product, env);
  return uninstall_plugin(product, env);
}

Result<void> uninstall_job(catalog::Product product, const Env& env) {
  Result<void> result = uninstall_product(product, env);
  // The job's own copy of the product is emptied before the result is returned.
  product = {};
  return result;
}

}  // namespace ovlen::installer
