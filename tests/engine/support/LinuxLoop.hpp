#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/LinuxEnv.hpp"

namespace tokvane::testing {

// Runs the Linux runtime's main loop in short slices until `done` holds or
// the time is up; says whether it held.
inline bool pumpUntil(LinuxEnv& env, const std::function<bool()>& done, double seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (env.mainLoop().runUntil(done, std::chrono::milliseconds(50))) return true;
  }
  return done();
}

}  // namespace tokvane::testing
