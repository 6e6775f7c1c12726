// Reads a command's keys in order; the first failure answers the call and
// every later read is skipped. `ok` is false once one failed.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/hub.hpp"
#include "platform/result.hpp"
#include "shell/invoke.hpp"

namespace ovlen {

struct KeyReader {
  shell::Invocation& invocation;
  bool ok = true;

  template <class T>
  T take(Result<T> result) {
    if (!ok) return T{};
    if (!result) {
      invocation.reject(result.error());
      ok = false;
      return T{};
    }
    return std::move(*result);
  }

  std::shared_ptr<Hub> hub() { return take(invocation.state<Hub>("hub")); }
  std::string string(std::string_view key) { return ok ? take(invocation.string_arg(key)) : std::string(); }
  bool boolean(std::string_view key) { return ok ? take(invocation.bool_arg(key)) : false; }
  std::optional<std::string> optional_string(std::string_view key) {
    return ok ? take(invocation.optional_string_arg(key)) : std::nullopt;
  }
  std::vector<std::string> strings(std::string_view key) {
    return ok ? take(invocation.string_list_arg(key)) : std::vector<std::string>();
  }
  std::vector<nlohmann::ordered_json> values(std::string_view key) {
    return ok ? take(invocation.json_list_arg(key)) : std::vector<nlohmann::ordered_json>();
  }
};

}  // namespace ovlen
