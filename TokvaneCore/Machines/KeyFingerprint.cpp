#include "TokvaneCore/Machines/KeyFingerprint.hpp"

#include <algorithm>

#include "TokvaneCore/Foundation/FNV1a.hpp"

namespace tokvane {

uint64_t KeyFingerprint::hash(std::string_view key) {
  // FNV-1a mixes its low bits poorly; the finaliser of splitmix64 spreads
  // every input bit over the whole word.
  uint64_t z = FNV1a::hash64(key);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<uint64_t> KeyFingerprint::hashes(const std::vector<std::string>& keys) {
  std::vector<uint64_t> values;
  values.reserve(keys.size());
  for (const auto& key : keys) values.push_back(hash(key));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::vector<uint64_t> KeyFingerprint::of(const std::vector<std::string>& keys) {
  std::vector<uint64_t> values = hashes(keys);
  if (values.size() > size) values.resize(size);
  return values;
}

bool KeyFingerprint::overlaps(const std::vector<uint64_t>& fingerprint, const std::vector<uint64_t>& sortedHashes) {
  return std::any_of(fingerprint.begin(), fingerprint.end(), [&](uint64_t value) {
    return std::binary_search(sortedHashes.begin(), sortedHashes.end(), value);
  });
}

}  // namespace tokvane
