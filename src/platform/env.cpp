/*
 * Two sources of environment variables behind Env: the process's real environment, shared through
 * one static object, and MapEnv's own map, which tests fill and change with chained set and unset
 * calls.
 */
#include "platform/env.hpp"

#include <cstdlib>

namespace ovlen {
namespace {

class SystemEnv final : public Env {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // Copied so that getenv gets a NUL-terminated name.
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    return std::nullopt;
  }
};

}  // namespace

const Env& system_env() {
  static const SystemEnv env;
  return env;
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

MapEnv& MapEnv::set(std::string name, std::string value) {
  vars_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

MapEnv& MapEnv::unset(const std::string& name) {
  vars_.erase(name);
  return *this;
}

}  // namespace ovlen
