/*
 * Keeps shared objects under numbers taken from a counter that starts at 1; one mutex guards the
 * map and the counter, and a lookup must match the stored type as well as the number.
 */
#include "shell/resources.hpp"

namespace ovlen::shell {

std::uint32_t ResourceTable::add_entry(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  values_.insert_or_assign(rid, Entry{type, std::move(value)});
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  // Declared before the lock, so it is destroyed after the lock is released and the object's
  // destructor never runs while the table is locked.
  std::shared_ptr<void> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = values_.find(rid);
  if (it == values_.end()) return false;
  gone = std::move(it->second.value);
  values_.erase(it);
  return true;
}

std::shared_ptr<void> ResourceTable::find(std::uint32_t rid, std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(rid);
  return it == values_.end() || it->second.type != type ? nullptr : it->second.value;
}

}  // namespace ovlen::shell
