// The registry of shared state: one value per type, registered before the
// application is built and alive until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "shell/fatal.hpp"

namespace ovlen::shell {

class StateRegistry {
 public:
  // Registers `value` under its type. A second registration of the same type
  // is a fatal error.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(lock_);
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) fatal(std::string("state of type ") + typeid(T).name() + " is already managed");
  }

  // The value registered for T, or nullptr.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(lock_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace ovlen::shell
