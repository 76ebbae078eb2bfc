#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tokvane::testing {

// Sets $HOME for the object's lifetime, for the programs and tools that find
// the user's files under it, and puts back what was there.
class HomeOverride {
 public:
  explicit HomeOverride(const std::filesystem::path& home) {
    if (const char* old = getenv("HOME")) saved_ = old;
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeOverride() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  HomeOverride(const HomeOverride&) = delete;
  HomeOverride& operator=(const HomeOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace tokvane::testing
