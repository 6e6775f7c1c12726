// Native objects that the page holds by number ("rid") until it closes them
// with plugin:resources|close or the program ends. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace ovlen::shell {

class ResourceTable {
 public:
  // Keeps `value` and answers its new number.
  std::uint32_t add(std::shared_ptr<void> value);

  // The object under `rid` when it is of type T (the caller's word), or nullptr.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(find(rid));
  }

  // Forgets the object; false when there was none under `rid`.
  bool close(std::uint32_t rid);

 private:
  std::shared_ptr<void> find(std::uint32_t rid) const;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<void>> values_;
  std::uint32_t next_ = 1;
};

}  // namespace ovlen::shell
