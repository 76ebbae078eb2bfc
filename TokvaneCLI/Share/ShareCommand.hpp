#pragma once

#include <cstdio>
#include <filesystem>

#include "TokvaneCLI/Share/ShareRequest.hpp"

namespace tokvane::cli {

// `tokvane share`: turns sharing usage with the user's other machines on or
// off in the settings file that the tray program and tokvane-headless read
// (and follow while they run) and that `tokvane report` reads. Only the
// sharing keys change, through the programs' own Preferences: every other
// key is kept as it is and the file is replaced atomically. A settings file
// that does not read whole is never written: the command refuses it.
struct ShareCommand {
  struct Surroundings {
    std::filesystem::path settingsFile;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
  };

  // Returns the exit status: 0; 1 when the settings file is damaged or
  // cannot be written or the folder is not a folder (each told in one line
  // on `err`). The request's name was checked when it was read.
  static int run(const ShareRequest& request, const Surroundings& surroundings);
};

}  // namespace tokvane::cli
