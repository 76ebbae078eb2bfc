/*
 * Keeps each key's 32-bit hash tag and row in one open-addressed power-of-two array. add() doubles
 * the array at three quarters full and places every slot again by its tag alone, and clear() frees
 * the array.
 */
#include "TokvaneCore/Store/UnindexedSeenKeys.hpp"

#include <functional>
#include <limits>

namespace tokvane {

uint64_t UnindexedSeenKeys::hash(std::string_view key) {
  static_assert(sizeof(size_t) == sizeof(uint64_t));
  return std::hash<std::string_view>{}(key);
}

bool UnindexedSeenKeys::add(uint64_t hash, int64_t row) {
  // Row 0 is refused because a zero slot marks an empty one, and a row above 32 bits would spill
  // into the tag.
  if (row <= 0 || row > std::numeric_limits<uint32_t>::max()) return false;
  // At most three quarters full, so that probes stay short.
  if ((size_ + 1) * 4 > slots_.size() * 3) {
    // Doubling from a floor of 1024 keeps the size a power of two, which the probe's mask relies
    // on.
    std::vector<uint64_t> old(std::max<size_t>(slots_.size() * 2, 1024), 0);
    old.swap(slots_);
    for (const uint64_t slot : old) {
      if (slot != 0) place(slot);
    }
  }
  place(uint64_t{tagOf(hash)} << 32 | static_cast<uint64_t>(row));
  ++size_;
  return true;
}

void UnindexedSeenKeys::place(uint64_t slot) {
  size_t at = start(static_cast<uint32_t>(slot >> 32));
  while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = slot;
}

void UnindexedSeenKeys::clear() {
  // Swapping with an empty vector releases the memory, and find() then returns 0 at once.
  std::vector<uint64_t>().swap(slots_);
  size_ = 0;
}

}  // namespace tokvane
