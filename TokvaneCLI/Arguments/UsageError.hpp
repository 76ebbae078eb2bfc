#pragma once

#include <stdexcept>
#include <string>

namespace tokvane::cli {

// A command line that asks for something the program does not offer: an
// unknown command or option, a missing or malformed value. Its text is one
// line naming the bad value; the program ends with exitStatus.
class UsageError : public std::runtime_error {
 public:
  static constexpr int exitStatus = 2;
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tokvane::cli
