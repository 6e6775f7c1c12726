// The process environment, read through one injectable object so that tests
// can give each case its own variables without touching the real environment.
// Unset and set-but-empty are different answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ovlen {

class Env {
 public:
  virtual ~Env() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real environment of the process.
const Env& system_env();

// A fixed set of variables; nothing else is set.
class MapEnv final : public Env {
 public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

  std::optional<std::string> get(std::string_view name) const override;
  MapEnv& set(std::string name, std::string value);
  MapEnv& unset(const std::string& name);

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace ovlen
