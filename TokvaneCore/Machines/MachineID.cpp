/*
 * Makes and checks machine ids: two random 64-bit words, each turned into 16 hex digits and joined
 * into 32.
 */
#include "TokvaneCore/Machines/MachineID.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

#include "TokvaneCore/Foundation/FNV1a.hpp"

namespace tokvane::MachineID {

std::string make() {
  // The kernel's random source (getrandom) through std::random_device.
  std::random_device source;
  // Each word takes two draws, the first shifted into the high 32 bits.
  const auto word = [&] { return (uint64_t{source()} << 32) | source(); };
  return FNV1a::hex16(word()) + FNV1a::hex16(word());
}

bool isValid(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tokvane::MachineID
