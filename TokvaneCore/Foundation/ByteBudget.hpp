#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tokvane {

// A counting semaphore on bytes: memory that several threads take from one
// total before they fill it and give back once they let it go. A request
// waits until it fits beside what is held, or until nothing is held at all,
// so that a single request larger than the whole total still goes, alone.
// Waiting requests are served in the order they came, and a try fails while
// any waits, so a large request is not passed over for ever.
//
// A thread must not wait for more while it holds some: two threads doing so
// could each wait for the other for ever. One that holds some tries for
// more, and when that fails gives back what it holds before it waits.
class ByteBudget {
 public:
  explicit ByteBudget(size_t total) : total_(total) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `bytes`, waiting for them as described above.
  void acquire(size_t bytes);
  // Takes `bytes` when they fit now and no one waits; false otherwise.
  bool tryAcquire(size_t bytes);
  void release(size_t bytes);

  size_t total() const { return total_; }
  size_t held() const;
  // The most held at once so far.
  size_t peak() const;

 private:
  bool fits(size_t bytes) const { return held_ == 0 || (bytes <= total_ && held_ <= total_ - bytes); }
  void take(size_t bytes);

  const size_t total_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t held_ = 0;
  size_t peak_ = 0;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

// Bytes one holder holds of a budget, given back when the share goes; with
// no budget, a share holds nothing and never waits. Move-only.
class ByteShare {
 public:
  ByteShare() = default;
  explicit ByteShare(ByteBudget* budget) : budget_(budget) {}
  ByteShare(ByteShare&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  ByteShare& operator=(ByteShare&& other) noexcept {
    if (this != &other) {
      resize(0);
      budget_ = std::exchange(other.budget_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~ByteShare() { resize(0); }

  ByteBudget* budget() const { return budget_; }
  size_t bytes() const { return bytes_; }

  // Holds `bytes` in all: gives back what is beyond them, or takes what is
  // missing when it fits now (false when it does not; the share is unchanged).
  bool resize(size_t bytes) {
    if (!budget_) return true;
    if (bytes > bytes_ && !budget_->tryAcquire(bytes - bytes_)) return false;
    if (bytes < bytes_) budget_->release(bytes_ - bytes);
    bytes_ = bytes;
    return true;
  }
  // Holds `bytes` in all, waiting for them: what it held is given back first.
  void wait(size_t bytes) {
    if (!budget_) return;
    resize(0);
    budget_->acquire(bytes);
    bytes_ = bytes;
  }

 private:
  ByteBudget* budget_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace tokvane
