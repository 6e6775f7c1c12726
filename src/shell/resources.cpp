#include "shell/resources.hpp"

namespace ovlen::shell {

std::uint32_t ResourceTable::add(std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  values_[rid] = std::move(value);
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<void> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = values_.find(rid);
  if (it == values_.end()) return false;
  gone = std::move(it->second);
  values_.erase(it);
  return true;
}

std::shared_ptr<void> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(rid);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace ovlen::shell
