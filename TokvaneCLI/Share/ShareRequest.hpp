#pragma once

#include <optional>
#include <string>

namespace tokvane::cli {

// What `tokvane share` is asked for: to show the sharing settings, or to
// turn sharing on (into a folder, under a name) or off.
struct ShareRequest {
  enum class Change { show, on, off };

  Change change = Change::show;
  // For on: the folder as given (made absolute when it is stored); none:
  // the folder the settings name, else the default one.
  std::optional<std::string> folder;
  // For on: this machine's name in the folder; none: the one the settings
  // name, else the host name.
  std::optional<std::string> name;

  friend bool operator==(const ShareRequest&, const ShareRequest&) = default;
};

}  // namespace tokvane::cli
