// Helpers of the installation tests: installer stand-ins at a given path and
// the decoding of an elevated removal script from a logged PowerShell call.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/installer_app.hpp"
#include "platform/base64.hpp"
#include "shell/runtime.hpp"
#include "support/invocations.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::installer::test_support {

// The installer's view of a recording application: events land in `app`,
// blocking jobs run on the shell's pool, as in the program.
inline InstallerApp installer_app(test::FakeApp& app) {
  InstallerApp hooks;
  hooks.emit = [&app](std::string event, std::string payload_json) {
    app.emit(std::move(event), std::move(payload_json));
  };
  hooks.run_blocking = [](std::function<Status()> job) -> std::optional<Status> {
    Result<Status> joined = shell::spawn_blocking(std::move(job)).join();
    if (!joined) return std::nullopt;
    return *joined;
  };
  return hooks;
}

inline test::StandIn exits(int code) {
  test::StandIn behaviour;
  behaviour.exit_code = code;
  return behaviour;
}
inline test::StandIn blocking() {
  test::StandIn behaviour;
  behaviour.blocks = true;
  return behaviour;
}
inline test::StandIn signalling() {
  test::StandIn behaviour;
  behaviour.signals = true;
  return behaviour;
}

// Writes the stand-in script of `name` (added to `stand_ins` first) to `path`
// with `mode`, so that starting `path` logs its argv under `name`.
inline void place_stand_in(test::StandIns& stand_ins, const std::string& name, const test::StandIn& behaviour,
                           const std::string& path, mode_t mode = 0644) {
  stand_ins.add(name, behaviour);
  const std::string script = test::read_text(stand_ins.bin() + "/" + name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);
  ::chmod(path.c_str(), mode);
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What PowerShell would run from "-EncodedCommand": Base64, then UTF-16LE.
inline std::string decode_encoded_command(std::string_view base64) {
  const std::string bytes = base64_decode(base64).value_or("");
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, unit);
  }
  return out;
}

// The removal script inside an elevation command, decoded; empty when the
// command is not of that form.
inline std::string removal_script_of(std::string_view elevation) {
  constexpr std::string_view head =
      "$p = Start-Process powershell -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList "
      "'-NoProfile','-EncodedCommand','";
  constexpr std::string_view tail = "'; exit $p.ExitCode";
  if (!elevation.starts_with(head) || !elevation.ends_with(tail)) return {};
  elevation.remove_prefix(head.size());
  elevation.remove_suffix(tail.size());
  return decode_encoded_command(elevation);
}

}  // namespace ovlen::installer::test_support
