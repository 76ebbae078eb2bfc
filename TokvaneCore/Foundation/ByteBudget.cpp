/*
 * Acquirers take a ticket and wait in ticket order until their bytes fit; tryAcquire succeeds only
 * when no ticket is outstanding; release lowers the count and wakes waiters.
 */
#include "TokvaneCore/Foundation/ByteBudget.hpp"

#include <algorithm>

namespace tokvane {

void ByteBudget::take(size_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void ByteBudget::acquire(size_t bytes) {
  if (bytes == 0) return;
  std::unique_lock lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && fits(bytes); });
  ++serving_;
  take(bytes);
  lock.unlock();
  // The next in line may fit as well.
  changed_.notify_all();
}

bool ByteBudget::tryAcquire(size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard lock(mutex_);
  // serving_ differs from nextTicket_ exactly while some acquire still waits its turn.
  if (serving_ != nextTicket_ || !fits(bytes)) return false;
  take(bytes);
  return true;
}

void ByteBudget::release(size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    // Clamped, so releasing more than is held leaves zero instead of wrapping.
    held_ -= std::min(bytes, held_);
  }
  changed_.notify_all();
}

size_t ByteBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t ByteBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace tokvane
