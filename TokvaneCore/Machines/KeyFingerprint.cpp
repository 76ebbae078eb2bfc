/*
 * Turns log keys into 64-bit hashes and compares machines by them. of() keeps the size smallest
 * distinct hashes, hashes() keeps all of them sorted, and overlaps() searches that sorted list.
 */
#include "TokvaneCore/Machines/KeyFingerprint.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "TokvaneCore/Foundation/FNV1a.hpp"

namespace tokvane {

uint64_t KeyFingerprint::hash(std::string_view key) {
  // FNV-1a mixes its low bits poorly; the finaliser of splitmix64 spreads
  // every input bit over the whole word.
  uint64_t z = FNV1a::hash64(key);
  // Two xorshift-multiply rounds with odd constants, each one invertible, so distinct FNV-1a
  // values stay distinct.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<uint64_t> KeyFingerprint::hashes(const std::vector<std::string>& keys) {
  std::vector<uint64_t> values;
  values.reserve(keys.size());
  for (const auto& key : keys) values.push_back(hash(key));
  return sortedDistinct(std::move(values));
}

std::vector<uint64_t> KeyFingerprint::of(const std::vector<std::string>& keys) {
  std::vector<uint64_t> values;
  values.reserve(keys.size());
  for (const auto& key : keys) values.push_back(hash(key));
  return smallest(std::move(values));
}

std::vector<uint64_t> KeyFingerprint::sortedDistinct(std::vector<uint64_t> hashes) {
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

std::vector<uint64_t> KeyFingerprint::smallest(std::vector<uint64_t> hashes) {
  // The smallest `size` first, then ever more while equal hashes leave
  // fewer than `size` distinct ones among them.
  for (std::size_t take = size;; take *= 2) {
    std::vector<uint64_t> head;
    // Once take covers the whole list, every hash is used; that is the only case that can return
    // fewer than size.
    if (take >= hashes.size()) {
      head = sortedDistinct(std::move(hashes));
    } else {
      // nth_element moves the take smallest hashes to the front, unordered, in linear time.
      std::nth_element(hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(take), hashes.end());
      head = sortedDistinct({hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(take)});
      // For example, 200 hashes whose 128 smallest hold only 90 distinct values: take becomes 256,
      // which is at least 200, so all of them are deduplicated.
      if (head.size() < size) continue;
    }
    // head is ascending, so cutting it to size keeps the smallest values.
    if (head.size() > size) head.resize(size);
    return head;
  }
}

bool KeyFingerprint::overlaps(const std::vector<uint64_t>& fingerprint, const std::vector<uint64_t>& sortedHashes) {
  // sortedHashes must be ascending for the binary search to work, and an empty fingerprint never
  // overlaps.
  return std::any_of(fingerprint.begin(), fingerprint.end(), [&](uint64_t value) {
    return std::binary_search(sortedHashes.begin(), sortedHashes.end(), value);
  });
}

}  // namespace tokvane
