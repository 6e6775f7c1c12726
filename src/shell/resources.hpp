// Native objects that the page holds by number ("rid") until it closes them
// with plugin:resources|close or the program ends. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace ovlen::shell {

class ResourceTable {
 public:
  // Keeps `value` and answers its new number.
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    return add_entry(typeid(T), std::move(value));
  }

  // The object under `rid` when it is a T, or nullptr.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(find(rid, typeid(T)));
  }

  // Forgets the object; false when there was none under `rid`.
  bool close(std::uint32_t rid);

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::uint32_t add_entry(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::uint32_t rid, std::type_index type) const;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> values_;
  std::uint32_t next_ = 1;
};

}  // namespace ovlen::shell
