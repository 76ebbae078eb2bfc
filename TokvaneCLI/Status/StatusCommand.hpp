#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TokvaneCLI/Status/StatusRequest.hpp"
#include "TokvaneCLI/Status/StatusView.hpp"

namespace tokvane::cli {

// `tokvane status`: the status view from the snapshot file, the settings
// file and the tools' folders, read and never written; with --follow, a
// new line each time the snapshot or the settings change (inotify on their
// folders) or the title's countdowns move on (every 30 s, as the tray
// program re-renders its title), printed only when it differs from the
// last, until the reader goes away.
struct StatusCommand {
  struct Surroundings {
    std::optional<std::filesystem::path> snapshotFolder;  // the snapshot's folder; none: no snapshot
    std::filesystem::path settingsFile;                   // the tray program's settings
    std::filesystem::path home;                           // where the tools keep their files
    int out = 1;                                          // the descriptor written to
  };

  // How often the view is made again while nothing changes: the tray
  // program's own re-rendering of its title.
  static constexpr int refreshMilliseconds = 30'000;
  // How often --follow reads the files when it cannot watch them.
  static constexpr int pollMilliseconds = 1'000;

  // Returns the exit status: 0, or 0 as well once a follower's reader is
  // gone; 1 when the output cannot be written.
  static int run(const StatusRequest& request, const Surroundings& surroundings);

  // The view at `now` of what the files say now.
  static StatusView current(const Surroundings& surroundings, Date now);

  // The tooltip while the snapshot file is there but cannot be read.
  static std::string unreadableSnapshotText(const std::filesystem::path& file);
};

}  // namespace tokvane::cli
