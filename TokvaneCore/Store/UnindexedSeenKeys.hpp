#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tokvane {

// The keys a first fill of the ledger has written while the seen table goes
// without its key index: for each, the upper half of its 64-bit hash and
// the row that holds it, 8 bytes a key in one open-addressed array. A key
// is found by its hash, and every row whose hash matches is handed to the
// caller, who reads the row and tells whether it holds the key: rows of
// other keys that share the half hash (about one lookup in a few thousand
// for a million keys) cost one read each and change nothing.
class UnindexedSeenKeys {
 public:
  static uint64_t hash(std::string_view key);

  // The first row among those noted under `hash` for which `holds(row)`
  // says true, or 0 when none does.
  template <class Holds>
  int64_t find(uint64_t hash, Holds&& holds) const {
    if (slots_.empty()) return 0;
    const uint32_t tag = tagOf(hash);
    for (size_t at = start(tag);; at = (at + 1) & (slots_.size() - 1)) {
      const uint64_t slot = slots_[at];
      if (slot == 0) return 0;
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        const auto row = static_cast<int64_t>(slot & 0xffffffffu);
        if (holds(row)) return row;
      }
    }
  }

  // Notes that `row` holds a key of `hash`; false (noting nothing) for a
  // row number beyond 32 bits, which the array cannot hold.
  bool add(uint64_t hash, int64_t row);

  void clear();
  size_t size() const { return size_; }

 private:
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // Where the probe for a tag starts: from the tag alone, so that a grown
  // array places every slot again without its key.
  size_t start(uint32_t tag) const {
    return static_cast<size_t>(uint64_t{tag} * 0x9E3779B97F4A7C15ull >> 32) & (slots_.size() - 1);
  }
  void place(uint64_t slot);

  // (tag << 32) | row; 0 is an empty slot (rows start at 1).
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

}  // namespace tokvane
