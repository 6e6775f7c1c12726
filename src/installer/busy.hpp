// The one-at-a-time rule of installs and uninstalls: whoever swaps the hub's
// busy flag from false to true holds it until its guard ends.
#pragma once

#include <atomic>
#include <optional>

namespace ovlen::installer {

class BusyGuard {
 public:
  // Takes the flag by one exchange; none when another command holds it.
  static std::optional<BusyGuard> take(std::atomic<bool>& busy) {
    if (busy.exchange(true, std::memory_order_seq_cst)) return std::nullopt;
    return std::optional<BusyGuard>(std::in_place, busy);
  }

  explicit BusyGuard(std::atomic<bool>& busy) : busy_(&busy) {}
  BusyGuard(BusyGuard&& other) noexcept : busy_(other.busy_) { other.busy_ = nullptr; }
  BusyGuard& operator=(BusyGuard&&) = delete;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { release(); }

  // Gives the flag back now (at most once).
  void release() {
    if (busy_) busy_->store(false, std::memory_order_seq_cst);
    busy_ = nullptr;
  }

 private:
  std::atomic<bool>* busy_;
};

}  // namespace ovlen::installer
