#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tokvane::FNV1a {

// The 64-bit FNV-1a hash of some bytes: fast, the same on every machine
// and in every version, and no secret (it tells damage from a whole text,
// not a forgery from one).
constexpr uint64_t hash64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// A 64-bit value as 16 lowercase hex digits.
inline std::string hex16(uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) hex[static_cast<std::size_t>(i)] = digits[value & 15];
  return hex;
}

}  // namespace tokvane::FNV1a
