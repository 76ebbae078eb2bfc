#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tokvane {

// What tells two machines that read the same logs (a synced ~/.claude, a
// copied home): the events they counted carry the same keys (message and
// response ids). A machine's file carries a short fingerprint of its newest
// keys, never the keys themselves: the smallest `size` of their 64-bit
// hashes (a bottom-k sketch). Two machines that count the same events pick
// the same smallest hashes, whatever order they read the logs in; machines
// with logs of their own share none.
struct KeyFingerprint {
  // Hashes a fingerprint holds at most.
  static constexpr std::size_t size = 128;
  // How many of the newest keys a machine's fingerprint is made from.
  static constexpr int keysSampled = 16384;
  // How many of its newest keys a machine compares another's fingerprint
  // with: more than the fingerprint's own, so that the file of a machine
  // that stopped a while ago is still recognised.
  static constexpr int keysRecognised = 65536;

  // The hash of one key: FNV-1a, its bits mixed further so that the
  // smallest values come from every part of the key.
  static uint64_t hash(std::string_view key);
  // The fingerprint of some keys: the `size` smallest distinct hashes, ascending.
  static std::vector<uint64_t> of(const std::vector<std::string>& keys);
  // Every key's hash, ascending and distinct, for overlaps().
  static std::vector<uint64_t> hashes(const std::vector<std::string>& keys);
  // The same two from hashes already made (hash() of each key).
  static std::vector<uint64_t> smallest(std::vector<uint64_t> hashes);
  static std::vector<uint64_t> sortedDistinct(std::vector<uint64_t> hashes);
  // Whether a fingerprint shares a hash with a sorted list of hashes (another
  // fingerprint, or the hashes of a machine's own keys).
  static bool overlaps(const std::vector<uint64_t>& fingerprint, const std::vector<uint64_t>& sortedHashes);
};

}  // namespace tokvane
