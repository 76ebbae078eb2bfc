#pragma once

#include <filesystem>

#include "tests/support/TempDir.hpp"

namespace tokvane::testing {

// The tray program's settings file under a configuration home (what it
// reads when started with that XDG_CONFIG_HOME).
inline std::filesystem::path defaultsFileUnder(const std::filesystem::path& configHome) {
  return configHome / "app.tokvane" / "defaults.json";
}

// Settings of a user who went through the first-run window already: a start
// over them shows no first-run window. Every start of the program that does
// not test that window gets these.
inline void writeOnboardedDefaults(const std::filesystem::path& defaultsFile) {
  writeFile(defaultsFile, R"({"hasCompletedOnboarding": true})");
}

}  // namespace tokvane::testing
